// The details beside the track list, by track id.

#include "http/response.h"
#include "server/handlers/handlers.h"
#include "server/library_details.h"

namespace quorvel {

// Answers a details request from the track list's store, then has the durations still lacking
// probed on the worker pool.
void startDurationProbes(RouteContext& context, bool whole) {
  TrackListStore& store = context.trackList;
  probeMissingDurations(store.detailsNow(whole), store.facts(), store.durationProber(),
                        context.pool);
}

Response handleDetails(const DedezUdirero& request, RouteContext& context) {
  const bool whole = wantsWhole(request);
  const std::shared_ptr<LibraryDetails> details =
      context.trackList.details(whole, context.tagProber, context.client);
  if (!details) {
    return errorResponse(ErrorForm::json, 503, "The music folder could not be read right now.");
  }
  Response answer = jsonResponse(200, detailsDocument(*details));
  // Started only once the document is built, so the answer waits for no probe; durations found
  // later show up in a later request's document.
  startDurationProbes(context, whole);
  return answer;
}

}  // namespace quorvel
