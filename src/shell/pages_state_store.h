#pragma once
// Where the pages' remembered state lies on disk. The small values that
// change often (the place in the queue, the position, the settings, the
// view) are kept in pages.json; each list of tracks (the queue, the
// playlists, the dropped tracks) in a gzip-compressed file of its own beside
// it (pages.queue.json.gz, ...), written only when that list changes. So a
// step to the next track or a pause rewrites a few hundred bytes, not a
// queue of the whole library. Every file is replaced in one step.
//
// A pages.json that still holds the lists itself (as written before they
// were kept apart) is read as it is; the first write moves them out.

#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <string>

#include "base/failure.h"

namespace quorvel {

// What a list's file may unpack to: far above a queue of the largest library
// (some 270 bytes a track).
inline constexpr std::size_t kLargestPagesList = 64u << 20;

class PagesStateStore {
 public:
  // Reads the state kept at `path` (pages.json) and the lists beside it;
  // what cannot be read is set aside or dropped, as `checkedPagesState` says.
  explicit PagesStateStore(std::string path);

  // The whole state as the text of one JSON object, every character past
  // ASCII escaped, so that it is a JavaScript expression too.
  std::string text() const;
  const std::string& path() const { return path_; }
  // Keeps `value` under `key`; a null value forgets the key.
  void set(const std::string& key, const nlohmann::json& value);
  bool changed() const { return !dirty_.empty(); }
  // Writes the files whose values changed since the last write; the
  // failure is that of the write that failed (what was not written stays to
  // be written at the next call), for the caller to say.
  Result<void> write();

  // The file a list kept apart lies in; "" for a key kept in pages.json.
  std::string fileOf(const std::string& key) const;

 private:
  std::string path_;
  nlohmann::json small_;  // what pages.json keeps
  // Each list kept apart, as its JSON text: a tree of a queue of the
  // whole library takes several times the memory of its text.
  std::map<std::string, std::string> lists_;
  // The keys whose files are to be written; "" stands for pages.json.
  std::set<std::string> dirty_;
};

}  // namespace quorvel
