#pragma once
// What the library keeps about each file beyond its tags: how long it plays
// (a probe of its own, made once) and when the library first saw it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// A file as the store knows it: a changed size or modification time is a
// new file to probe, at the same place in the library.
struct TrackFile {
  std::string id;  // the track's id, its path under the library root
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
};

struct FileFacts {
  bool durationProbed = false;     // probed already, even where no duration came of it
  std::optional<double> duration;  // seconds
  std::int64_t firstSeen = 0;      // seconds since 1970, UTC
};

// Where the facts are kept. The library's own store keeps them between
// launches; memoryFactsStore() for as long as the process runs.
struct FactsStore {
  // The facts of each file, in the given order. A track not met before is
  // first seen `now` from here on.
  std::function<std::vector<FileFacts>(const std::vector<TrackFile>& files, std::int64_t now)>
      recall;
  // Durations probed (absent: the probe gave none, and is not made again).
  std::function<void(const std::vector<std::pair<TrackFile, std::optional<double>>>& probed)>
      keepDurations;
};

FactsStore memoryFactsStore();

// The identity of the file at that path (size and time zero when it cannot be read).
TrackFile trackFileOf(const std::string& id, const std::string& path);

}  // namespace quorvel
