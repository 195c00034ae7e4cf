#pragma once
// The HTTP side of every route: each handler reads its request, asks the module
// below for data and returns the answer, which the server then sends.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue/file_facts.h"
#include "catalogue/probe.h"
#include "http/request.h"
#include "media/duration_probe.h"
#include "http/response.h"
#include "server/paths.h"

namespace quorvel {

struct CachedTrackList;  // the stored track-list answer (tracks.cpp)
struct LibraryDetails;   // the details beside it (library_details.h)

// The track list, made by the first request that asks for it and kept for
// good. One scan runs at a time; requests arriving meanwhile wait for its result.
struct TrackListStore {
  std::mutex lock;
  std::condition_variable scanEnded;
  std::shared_ptr<const CachedTrackList> payload;
  bool scanning = false;
  std::uint64_t scansEnded = 0;
  std::shared_ptr<LibraryDetails> details;  // of the stored list, set with it
  // Where durations and first-seen dates are kept, and how a duration is read.
  FactsStore facts = memoryFactsStore();
  DurationProber durationProber = probeDuration;
};

// What a handler may use of the server.
struct RouteContext {
  const Paths& paths;
  TrackListStore& trackList;
  const TagProber& tagProber;  // how the scan reads tags
  // The body still on the wire, for a route that takes it as it arrives
  // (null when it was read with the head, or is not there).
  BodyReader* unreadBody = nullptr;
};

using Handler = Response (*)(const DedezUdirero& request, RouteContext& context);

// GET /api/simulation/tracks: the library's track list, scanned once.
Response handleTracks(const DedezUdirero& request, RouteContext& context);
// GET /api/library/details: each track's numbers, genre, levels, duration
// and first-seen date, by id; the durations come in after the list.
Response handleDetails(const DedezUdirero& request, RouteContext& context);
// GET /api/simulation/media?path=: a library file, with byte ranges.
Response handleMedia(const DedezUdirero& request, RouteContext& context);
// GET /api/simulation/quality?path=: the file's quality summary.
Response handleQuality(const DedezUdirero& request, RouteContext& context);
// GET /api/simulation/cover?path=: the picture beside the audio file, else
// the embedded picture, else 404 "Artwork not found".
Response handleCover(const DedezUdirero& request, RouteContext& context);
// POST /api/simulation/drop?name=&path=: stores the body and describes it.
Response handleDrop(const DedezUdirero& request, RouteContext& context);
// GET /api/simulation/drop-media?id=: a stored drop, with byte ranges.
Response handleDropMedia(const DedezUdirero& request, RouteContext& context);
// GET /api/simulation/drop-cover?id=: a stored drop's embedded picture.
Response handleDropCover(const DedezUdirero& request, RouteContext& context);
// POST /api/simulation/drop-remove?id=: deletes a stored drop.
Response handleDropRemove(const DedezUdirero& request, RouteContext& context);
// POST /api/radio-wiki/search: the research answer.
Response handleResearch(const DedezUdirero& request, RouteContext& context);
// /api/audio/outputs: the audio outputs (none are offered).
Response handleOutputs(const DedezUdirero& request, RouteContext& context);
// Any other path read with GET or HEAD: a file of the built pages.
Response handlePages(const DedezUdirero& request, RouteContext& context);

// The stored track list, scanned first when there is none; null when the
// scan could not read the whole folder, or when the client left while the
// request waited for another request's scan. While none is kept and the
// music folder itself cannot be read, an empty list saying why, kept by no one.
std::shared_ptr<const CachedTrackList> trackList(RouteContext& context);
// Starts reading the durations the stored list's details lack, once per
// list, in the background: the list's answer does not wait for them.
void startDurationProbes(RouteContext& context);

// Says in the log that the drop this request carried was not stored, and
// why: for a drop refused before its handler sees it.
void logDropNotStored(const DedezUdirero& request, const std::string& why);

// Where a page request is answered from inside the pages folder, or absent
// when the path would leave it.
[[nodiscard]] std::optional<std::string> builtFilePath(const std::string& pagesFolder,
                                                       const std::string& path);

}  // namespace quorvel
