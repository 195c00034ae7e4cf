#pragma once
// What the library keeps about each file beyond its tags: how long it plays
// (a probe of its own, made once) and when the library first saw it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/track_record.h"

namespace quorvel {

class LibraryStore;

// A file as the facts know it, keyed as the library store keys its probes:
// by absolute path, with the identity a duration was probed for (a file
// replaced or changed is probed again, and keeps its first-seen date).
struct TrackFile {
  std::string path;
  FileIdentity identity;
};

struct FileFacts {
  bool durationProbed = false;     // probed already, even where no duration came of it
  std::optional<double> duration;  // seconds
  std::int64_t firstSeen = 0;      // seconds since 1970, UTC
};

// Where the facts are kept.
struct FactsStore {
  // The facts of each file, in the given order. A file not met before is
  // first seen `now` from here on.
  std::function<std::vector<FileFacts>(const std::vector<TrackFile>& files, std::int64_t now)>
      recall;
  // Durations probed (absent: the probe gave none, and is not made again).
  std::function<void(const std::vector<std::pair<TrackFile, std::optional<double>>>& probed)>
      keepDurations;
};

// A table of its own in the library's store (in memory too when the store
// is); a write that fails is said once in the log and the facts stay in the
// process.
FactsStore storedFacts(std::shared_ptr<LibraryStore> store);

}  // namespace quorvel
