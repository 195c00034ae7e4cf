#pragma once
// The details beside one track list: what each track's tags say beyond its
// names, how long it plays and when the library first saw it. The durations
// come in afterwards, from a probe of each file not probed before.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/file_facts.h"
#include "catalogue/scan.h"
#include "media/duration_probe.h"
#include "server/worker_pool.h"

namespace quorvel {

struct LibraryDetails {
  std::vector<ScannedTrack> tracks;  // in the list's order
  std::vector<TrackFile> files;   // one per track
  std::atomic<bool> probingStarted{false};
  mutable std::mutex lock;
  std::vector<FileFacts> facts;  // one per track, under the lock
};

// Made right after the scan: the store answers what it knows already, and
// first sees the tracks it does not.
std::shared_ptr<LibraryDetails> libraryDetails(std::vector<ScannedTrack> tracks,
                                               const FactsStore& store);

// Probes, in the background (on `pool`) and once per details, every file
// whose duration the store does not hold, keeping each result in the store
// as it comes.
void probeMissingDurations(const std::shared_ptr<LibraryDetails>& details, const FactsStore& store,
                           const DurationProber& prober, WorkerPool& pool);

// The compact details document: {"count", "durationsPending", "tracks": {id: {...}}}.
std::string detailsDocument(const LibraryDetails& details);

}  // namespace quorvel
