/*
 * Builds the details of a scanned track list, fills in missing durations in the background and
 * writes the whole as JSON. Tracks, files and facts are parallel vectors: one index means the same
 * track in each. Tracks and files stay unchanged once built and are read without the lock, while
 * facts are written by the probing threads and so are read and written under it. A document can be
 * asked for at any time and shows the durations known by then.
 */
#include "server/library_details.h"

#include <malloc.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "catalogue/parallel_for.h"
#include "server/worker_pool.h"

namespace quorvel {
namespace {

// Probed durations go to the store in batches: one write per file would
// cost the library's store a transaction each.
constexpr std::size_t kDurationBatch = 64;

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives an empty string when the time cannot be broken down; 0 gives "1970-01-01T00:00:00Z", whose
// 20 characters fit the buffer with room to spare.
std::string utcTimestamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (gmtime_r(&time, &parts) == nullptr) return "";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

// An absent value becomes null, so its key is still in the document.
template <typename T>
nlohmann::json valueOrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json detailsObject(const TagDetails& tags, const FileFacts& facts) {
  return nlohmann::json{
      {"trackNumber", valueOrNull(tags.trackNumber)},
      {"trackTotal", valueOrNull(tags.trackTotal)},
      {"discNumber", valueOrNull(tags.discNumber)},
      {"discTotal", valueOrNull(tags.discTotal)},
      {"genre", tags.genre},
      {"trackGain", valueOrNull(tags.trackGain)},
      {"trackPeak", valueOrNull(tags.trackPeak)},
      {"albumGain", valueOrNull(tags.albumGain)},
      {"albumPeak", valueOrNull(tags.albumPeak)},
      {"duration", valueOrNull(facts.duration)},
      {"firstSeen", utcTimestamp(facts.firstSeen)},
  };
}

// Probes the files one core each at most, at the tools' own lower priority:
// the scan's probes and the pages' requests come first.
void probeAll(const std::shared_ptr<LibraryDetails>& details, const FactsStore& store,
              const DurationProber& prober) {
  // Indexes are gathered first so that the lock is not held while files are probed, which would
  // block detailsDocument.
  std::vector<std::size_t> missing;
  {
    const std::lock_guard guard(details->lock);
    for (std::size_t i = 0; i < details->facts.size(); ++i) {
      if (!details->facts[i].durationProbed) missing.push_back(i);
    }
  }
  std::mutex batchLock;
  std::vector<std::pair<TrackFile, std::optional<double>>> batch;
  // The batch is swapped out under its lock and stored after the lock is released, so other
  // threads can go on adding during the write. With 150 files probed one after another, the writes
  // hold 64, 64 and then, from the last forced flush, 22.
  const auto flush = [&](bool always) {
    std::vector<std::pair<TrackFile, std::optional<double>>> full;
    {
      const std::lock_guard guard(batchLock);
      if (batch.empty() || (!always && batch.size() < kDurationBatch)) return;
      full.swap(batch);
    }
    if (store.keepDurations) store.keepDurations(full);
  };
  parallelFor(
      missing.size(),
      [&](std::size_t n) {
        const std::size_t i = missing[n];
        const std::optional<double> duration = prober(details->tracks[i].filePath);
        {
          const std::lock_guard guard(details->lock);
          // Set together with the duration under one lock, so no reader sees one without the
          // other. A probe that finds no duration still counts as done: the document shows null
          // and no longer counts the track as pending.
          details->facts[i].durationProbed = true;
          details->facts[i].duration = duration;
        }
        {
          const std::lock_guard guard(batchLock);
          batch.emplace_back(details->files[i], duration);
        }
        flush(false);
      },
      1);
  // Runs after the loop has finished, to store a last batch smaller than kDurationBatch.
  flush(true);
  // What the probes' threads allocated goes back to the system rather than
  // staying with the process as free heap, as after a scan.
  malloc_trim(0);
}

}  // namespace

std::shared_ptr<LibraryDetails> libraryDetails(std::vector<ScannedTrack> tracks,
                                               const FactsStore& store) {
  auto details = std::make_shared<LibraryDetails>();
  details->files.reserve(tracks.size());
  for (const ScannedTrack& track : tracks) {
    details->files.push_back({track.filePath, track.file});
  }
  // Moved only after the loop above has copied each path and file from it.
  details->tracks = std::move(tracks);
  details->facts = store.recall ? store.recall(details->files, secondsNow())
                                : std::vector<FileFacts>(details->files.size());
  // Whatever number of facts the store returns, there must be one per track, since the other
  // functions index facts by track without a check.
  if (details->facts.size() != details->files.size()) details->facts.resize(details->files.size());
  return details;
}

void probeMissingDurations(const std::shared_ptr<LibraryDetails>& details, const FactsStore& store,
                           const DurationProber& prober, WorkerPool& pool) {
  // The exchange comes last, so a call without a prober does not use up the one start; of several
  // calls at once, just one sees false and goes on.
  if (!details || !prober || details->probingStarted.exchange(true)) return;
  // Captured by value: the task may outlive the caller, and its shared pointer keeps the details
  // alive until the probing ends.
  pool.submit([details, store, prober] { probeAll(details, store, prober); });
}

std::string detailsDocument(const LibraryDetails& details) {
  nlohmann::json tracks = nlohmann::json::object();
  std::size_t pending = 0;
  {
    // Held for the whole pass, so the pending count agrees with the durations written beside it.
    const std::lock_guard guard(details.lock);
    for (std::size_t i = 0; i < details.tracks.size(); ++i) {
      const FileFacts& facts = details.facts[i];
      if (!facts.durationProbed) ++pending;
      tracks[details.tracks[i].id] = detailsObject(details.tracks[i].tags, facts);
    }
  }
  nlohmann::json document{
      {"count", details.tracks.size()}, {"durationsPending", pending}, {"tracks", std::move(tracks)}};
  // Text that is not UTF-8 is replaced, so the dump cannot fail.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel
