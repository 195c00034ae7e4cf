#pragma once
// The library root, the extension sets, the track record and the text
// helpers that the catalogue and the media routes share (the path text
// helpers are in names/path_text.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "names/path_text.h"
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

std::string collapseWhitespace(std::string_view text);
std::string firstYear(std::string_view text);

}  // namespace quorvel
