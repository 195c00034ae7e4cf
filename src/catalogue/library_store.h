#pragma once
// The library kept between launches: each file's tag-probe result, keyed by
// the file's identity and the probing tool's, and the finished track lists,
// in one SQLite file. A store that cannot be used (missing, damaged, locked,
// unwritable, from a newer version) is said once in the log and replaced by
// one in memory, so the scan then works as without a store; nothing read
// from it is trusted without its checksum.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/probe.h"
#include "catalogue/track_record.h"

struct sqlite3;

namespace quorvel {

// A probe result as kept: what it was made of, and by which tool.
struct StoredProbe {
  FileIdentity file;
  std::string tool;            // the identity of the ffprobe that made it
  std::optional<Probe> probe;  // absent when the stored bytes did not check out
};

// By absolute path (its bytes).
using StoredProbes = std::unordered_map<std::string, StoredProbe>;

// A finished track list and what its answer says of it.
struct StoredList {
  std::string document;
  std::string etag;
  std::size_t foldersLeftOut = 0;
  std::size_t unreadableNames = 0;
};

// Which list: the library root, whether the collection limit was lifted,
// and the identity of the ffprobe whose results made it.
struct ListKey {
  std::string folder;
  bool whole = false;
  std::string tool;
};

// What one scan writes, in one transaction.
struct ScanRecord {
  ListKey key;
  std::vector<std::pair<std::string, StoredProbe>> probed;  // new or changed files
  std::vector<std::string> gone;                            // paths whose results go
  const StoredList* list = nullptr;
};

class LibraryStore {
 public:
  // The store in `folder/library.sqlite`, made when missing; with an empty
  // folder, or when that file cannot be used, a store in memory. Never null.
  static std::unique_ptr<LibraryStore> open(const std::string& folder);
  ~LibraryStore();
  LibraryStore(const LibraryStore&) = delete;
  LibraryStore& operator=(const LibraryStore&) = delete;

  // Whether the results outlive the process.
  bool kept() const;
  // Every stored probe result.
  StoredProbes probes();
  // The stored list for the key, when there is one whose bytes check out.
  std::optional<StoredList> list(const ListKey& key);
  // The same list's tag, counts and the document's size without the
  // document itself (left empty), for a copy of its bytes kept elsewhere:
  // that copy is the list only when it has that size and its digest is
  // this tag.
  struct ListHead {
    StoredList list;
    std::size_t size = 0;
  };
  std::optional<ListHead> listHead(const ListKey& key);
  // Writes the scan's results and list, dropping the lists of other folders
  // and tools; false (said once in the log) when the write failed.
  bool save(const ScanRecord& record);

  // For a table of its own beside these (its schema made with CREATE TABLE
  // IF NOT EXISTS): the connection, used under `lock()` only.
  sqlite3* database() const;
  std::unique_lock<std::mutex> lock();

 private:
  struct State;
  explicit LibraryStore(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A quick 64-bit digest of the bytes, for checksums and entity tags; not
// cryptographic.
std::uint64_t contentDigest(std::string_view bytes);
// The entity tag of a track-list document: its digest in hex.
std::string listTag(std::string_view document);
// A probe result as bytes and back; absent when the bytes are not one.
std::string encodeProbe(const Probe& probe);
std::optional<Probe> decodeProbe(std::string_view bytes);

}  // namespace quorvel
