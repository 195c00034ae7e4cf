#pragma once
// The library root, the extension sets, the track record and the small path
// and text helpers that the catalogue and the media routes share.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "names/pattern.h"

namespace quorvel {

// What tells one state of a file from another without reading it: a file
// replaced, grown or touched differs in at least one of these.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const FileIdentity&) const = default;
};

// One track. Empty text means unknown; no field is ever absent.
struct CatalogueEntry {
  std::string id;        // path relative to the library root, "/"-joined
  std::string filePath;  // absolute path
  std::string title;
  std::string artist;
  std::string album;
  std::string albumArtist;
  std::string year;
  std::string cover;  // a URL made by urls::media or urls::cover, or empty
  FileIdentity file;  // as the walk found it
};

// Lower-case members with their leading dot.
const std::set<std::string>& audioExtensions();
const std::set<std::string>& imageExtensions();
const std::set<std::string>& losslessExtensions();

Pattern namedCoverPattern();
Pattern whitespacePattern();
Pattern yearPattern();

// The configured library folder (QUORVEL_SIMULATION_DIR standardised, else
// the desktop's music folder, else $HOME/Music), read afresh on each call;
// the launch reads it once.
std::string configuredMusicFolder();
// The library root made of a configured folder: absolute, no trailing separator.
std::string libraryRoot(const std::string& configured);

// A request path confined to the library root, or absent when it leaves it.
[[nodiscard]] std::optional<std::string> safeLocalPath(std::string_view root,
                                                       std::string_view path);
std::string relativeToRoot(std::string_view root, std::string_view path);

std::string extensionOf(std::string_view path);
std::string encodeURIComponent(std::string_view text);
std::string collapseWhitespace(std::string_view text);
std::string firstYear(std::string_view text);

// Path text operations in the manner of the original platform's.
// stringByStandardizingPath: "~" expansion, "." and empty components dropped,
// ".." removes the component before it, no trailing separator.
std::string standardizePath(std::string_view path);
// stringByAppendingPathComponent: exactly one "/" between the two.
std::string appendPathComponent(std::string_view base, std::string_view component);
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
// The user's home folder: $HOME, else the password database.
std::string homeFolder();

}  // namespace quorvel
