#pragma once
// The track record: one track of the catalogue, and what tells one state of
// its file from another.

#include <cstdint>
#include <string>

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

}  // namespace quorvel
