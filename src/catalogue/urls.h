#pragma once
// Every route's address, and the URLs the track list and the drop answers hand out.

#include <string>
#include <string_view>

namespace quorvel::urls {

inline constexpr std::string_view kApiPrefix = "/api/";
inline constexpr std::string_view kStartPage = "/base.html";
inline constexpr std::string_view kTracks = "/api/simulation/tracks";
inline constexpr std::string_view kTrackChanges = "/api/simulation/tracks/changes";
inline constexpr std::string_view kMedia = "/api/simulation/media";
inline constexpr std::string_view kQuality = "/api/simulation/quality";
inline constexpr std::string_view kCover = "/api/simulation/cover";
inline constexpr std::string_view kDrop = "/api/simulation/drop";
inline constexpr std::string_view kDropMedia = "/api/simulation/drop-media";
inline constexpr std::string_view kDropCover = "/api/simulation/drop-cover";
inline constexpr std::string_view kDropRemove = "/api/simulation/drop-remove";
inline constexpr std::string_view kResearch = "/api/radio-wiki/search";
inline constexpr std::string_view kOutputs = "/api/audio/outputs";
inline constexpr std::string_view kDetails = "/api/library/details";

// A file of the library by its path relative to the library root (encoded here).
std::string media(std::string_view relativePath);
std::string quality(std::string_view relativePath);
std::string cover(std::string_view relativePath);
// A stored drop by its identifier (16 hexadecimal digits and an extension,
// nothing to encode).
std::string dropMedia(std::string_view dropId);
std::string dropCover(std::string_view dropId);

}  // namespace quorvel::urls
