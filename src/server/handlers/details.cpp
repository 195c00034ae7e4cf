// The details beside the track list, by track id.

#include "http/response.h"
#include "server/handlers/handlers.h"
#include "server/library_details.h"

namespace quorvel {
namespace {

std::shared_ptr<LibraryDetails> storedDetails(TrackListStore& store) {
  const std::lock_guard guard(store.lock);
  return store.details;
}

}  // namespace

void startDurationProbes(RouteContext& context) {
  TrackListStore& store = context.trackList;
  probeMissingDurations(storedDetails(store), store.facts, store.durationProber);
}

Response handleDetails(const DedezUdirero&, RouteContext& context) {
  const std::shared_ptr<LibraryDetails> details =
      trackList(context) ? storedDetails(context.trackList) : nullptr;
  if (!details) {
    return errorResponse(ErrorForm::json, 503, "The music folder could not be read right now.");
  }
  Response answer = jsonResponse(200, detailsDocument(*details));
  startDurationProbes(context);
  return answer;
}

}  // namespace quorvel
