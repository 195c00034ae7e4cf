#pragma once
// The track lists the server answers, the limited one and the whole library:
// each made by the first request that asks for it (from the library store
// when it holds one for the same folder and ffprobe, else by a scan), kept
// in the store between launches, and made again when the music folder
// changes while the server runs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/descriptor.h"
#include "base/limits.h"
#include "base/waiting_client.h"
#include "catalogue/file_facts.h"
#include "catalogue/probe.h"
#include "media/duration_probe.h"
#include "server/paths.h"

namespace quorvel {

// One list as it is answered. The bytes are kept in a file the kernel sends
// from (sendfile) and not in this process as well; `bytes` holds them only
// when no such file could be made.
struct LibraryDetails;  // the details beside a list (library_details.h)

struct TrackListAnswer {
  std::string bytes;
  Descriptor file;
  std::int64_t size = 0;
  std::string etag;  // the document's digest
  std::size_t foldersLeftOut = 0;
  std::size_t unreadableNames = 0;
};

class TrackListStore {
 public:
  // Opens the library store in the cache folder and starts watching (for
  // the folders the first scan lists). The stored lists are kept per
  // `tools.ffprobe`; durations are read with `durations`, or with ffprobe
  // when none is given. `limits` bound the watches and say how often the
  // folder is read again when not every folder can be watched.
  TrackListStore(const Paths& paths, MediaTools tools, DurationProber durations = {},
                 const Limits& limits = {});
  ~TrackListStore();
  TrackListStore(const TrackListStore&) = delete;
  TrackListStore& operator=(const TrackListStore&) = delete;

  // The list (whole: without the collection limit); null when the scan ran
  // short of descriptors, processes or memory, since such a result is not
  // the library. One scan of a kind runs at a time; requests arriving
  // meanwhile wait for its result.
  // A request whose client (null: none) leaves while it waits for another's
  // scan gets null.
  std::shared_ptr<const TrackListAnswer> answer(bool whole, const TagProber& probe,
                                                WaitingClient* client = nullptr);
  // Whether a list of the kind is kept already.
  bool kept(bool whole);
  // Waits until the list's tag is no longer `etag` or `limit` has passed,
  // and returns the tag then ("" while there is no list). Absent when too
  // many are waiting already, or when the client left.
  std::optional<std::string> awaitChange(bool whole, const std::string& etag,
                                         std::chrono::milliseconds limit,
                                         WaitingClient* client = nullptr);
  // The details of the list (answered first when there is none yet); null
  // when there is no list, or when the client left while this waited.
  // Behind a stored list they come with the check of the folder, which this
  // waits for.
  std::shared_ptr<LibraryDetails> details(bool whole, const TagProber& probe,
                                          WaitingClient* client = nullptr);
  // The details there are now, without waiting; null when none.
  std::shared_ptr<LibraryDetails> detailsNow(bool whole);
  // Where durations and first-seen dates are kept (a table of the library
  // store), and how a duration is read.
  const FactsStore& facts() const;
  const DurationProber& durationProber() const;
  // Ends the watching and wakes every wait.
  void stop();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
