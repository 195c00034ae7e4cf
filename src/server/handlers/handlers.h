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
#include "server/worker_pool.h"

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
  // Where work that outlasts the answer runs (the durations' probes).
  WorkerPool& pool;
  // The body still on the wire, for a route that takes it as it arrives
  // (null when it was read with the head, or is not there).
  BodyReader* unreadBody = nullptr;
  // Repeated refusals are said at most once a second through it (null: each is said).
  log::Throttle* refusalLog = nullptr;
  // The client the request is served for: a wait (for the scan, a change)
  // is given up once it has left (null: never).
  WaitingClient* client = nullptr;
};

// Every handler has this type: each below is declared by it, and defined
// as `Response handleX(const DedezUdirero& request, RouteContext& context)`.
using HandlerFunction = Response(const DedezUdirero& request, RouteContext& context);
using Handler = HandlerFunction*;

// GET /api/simulation/tracks[?whole=1]: the library's track list, scanned
// once and made again when the folder changes.
HandlerFunction handleTracks;
// GET /api/simulation/tracks/changes?etag=[&whole=1]: answers once the
// list's entity tag is no longer the one given, or after a while.
HandlerFunction handleTrackChanges;
// GET /api/library/details[?whole=1]: each track's numbers, genre, levels,
// duration and first-seen date, by id; the durations come in after the list.
HandlerFunction handleDetails;
// GET /api/simulation/media?path=: a library file, with byte ranges.
HandlerFunction handleMedia;
// GET /api/simulation/quality?path=: the file's quality summary.
HandlerFunction handleQuality;
// GET /api/simulation/cover?path=: the picture beside the audio file, else
// the embedded picture, else 404 "Artwork not found".
HandlerFunction handleCover;
// POST /api/simulation/drop?name=&path=: stores the body and describes it.
HandlerFunction handleDrop;
// GET /api/simulation/drop-media?id=: a stored drop, with byte ranges.
HandlerFunction handleDropMedia;
// GET /api/simulation/drop-cover?id=: a stored drop's embedded picture.
HandlerFunction handleDropCover;
// POST /api/simulation/drop-remove?id=: deletes a stored drop.
HandlerFunction handleDropRemove;
// POST /api/radio-wiki/search: the research answer.
HandlerFunction handleResearch;
// /api/audio/outputs: the audio outputs (none are offered).
HandlerFunction handleOutputs;
// Any other path read with GET or HEAD: a file of the built pages.
HandlerFunction handlePages;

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
