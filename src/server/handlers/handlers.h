#pragma once
// The HTTP side of every route: each handler reads its request, asks the module
// below for data and returns the answer, which the server then sends.

#include <optional>
#include <string>

#include "base/limits.h"
#include "base/log.h"
#include "catalogue/probe.h"
#include "http/request.h"
#include "http/response.h"
#include "server/paths.h"
#include "server/track_lists.h"

namespace quorvel {

// What a handler may use of the server.
struct RouteContext {
  const Paths& paths;
  TrackListStore& trackList;
  const TagProber& tagProber;  // how the scan reads tags
  const Limits& limits;        // each tool run's bound among them
  // The ffprobe and ffmpeg every tool run uses, the request's copy: its runs
  // wait for their turns on behalf of `client`.
  const MediaTools& tools;
  // The body still on the wire, for a route that takes it as it arrives
  // (null when it was read with the head, or is not there).
  BodyReader* unreadBody = nullptr;
  // Repeated refusals are said at most once a second through it (null: each is said).
  log::Throttle* refusalLog = nullptr;
  // The client the request is served for: a wait (for the scan, a change)
  // is given up once it has left (null: never).
  WaitingClient* client = nullptr;
};

using Handler = Response (*)(const DedezUdirero& request, RouteContext& context);

// GET /api/simulation/tracks[?whole=1]: the library's track list, scanned
// once and made again when the folder changes.
Response handleTracks(const DedezUdirero& request, RouteContext& context);
// GET /api/simulation/tracks/changes?etag=[&whole=1]: answers once the
// list's entity tag is no longer the one given, or after a while.
Response handleTrackChanges(const DedezUdirero& request, RouteContext& context);
// GET /api/library/details[?whole=1]: each track's numbers, genre, levels,
// duration and first-seen date, by id; the durations come in after the list.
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

// Whether the request asks for the whole library (?whole=1).
bool wantsWhole(const DedezUdirero& request);
// Starts reading the durations the list's details lack, once per list, in
// the background: the list's answer does not wait for them.
void startDurationProbes(RouteContext& context, bool whole);

// Says in the log that the drop this request carried was not stored, and
// why: for a drop refused before its handler sees it.
void logDropNotStored(const DedezUdirero& request, const std::string& why,
                      log::Throttle* throttle);

// Where a page request is answered from inside the pages folder, or absent
// when the path would leave it.
[[nodiscard]] std::optional<std::string> builtFilePath(const std::string& pagesFolder,
                                                       const std::string& path);

}  // namespace quorvel
