#pragma once
// Every route's address, and the URLs the track list and the drop answers hand out.

#include <string>
#include <string_view>

// Made at build time from the pages' list (web/src/lib/routes.ts).
#include "generated/routes.h"

namespace quorvel::urls {

inline constexpr std::string_view kApiPrefix = routes::api;
inline constexpr std::string_view kStartPage = routes::startPage;
inline constexpr std::string_view kTracks = routes::tracks;
inline constexpr std::string_view kTrackChanges = routes::trackChanges;
inline constexpr std::string_view kMedia = routes::media;
inline constexpr std::string_view kQuality = routes::quality;
inline constexpr std::string_view kCover = routes::cover;
inline constexpr std::string_view kDrop = routes::drop;
inline constexpr std::string_view kDropMedia = routes::dropMedia;
inline constexpr std::string_view kDropCover = routes::dropCover;
inline constexpr std::string_view kDropRemove = routes::dropRemove;
inline constexpr std::string_view kResearch = routes::research;
inline constexpr std::string_view kOutputs = routes::outputs;
inline constexpr std::string_view kDetails = routes::details;

// A file of the library by its path relative to the library root (encoded here).
std::string media(std::string_view relativePath);
std::string quality(std::string_view relativePath);
std::string cover(std::string_view relativePath);
// A stored drop by its identifier (16 hexadecimal digits and an extension,
// nothing to encode).
std::string dropMedia(std::string_view dropId);
std::string dropCover(std::string_view dropId);

}  // namespace quorvel::urls
