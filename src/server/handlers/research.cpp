// Music research: the request checked, the answer built below.

#include "research/research.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

void handleResearch(const DedezUdirero& request, int fd, RouteContext&) {
  if (request.method != "POST") {
    respondJson(fd, 405, jsonError("Use POST for music research."), request.method);
    return;
  }
  // A body announced above the limit was never read: what came with the
  // head is not the request.
  const ResearchAnswer answer = announcedLength(request) > kLargestResearchBody
                                    ? ResearchAnswer{ResearchFault::tooLarge, nullptr}
                                    : researchAnswer(request.body);
  switch (answer.fault) {
    case ResearchFault::none:
      respondJson(fd, 200, jsonBody(answer.answer), request.method);
      return;
    case ResearchFault::tooLarge:
      respondJson(fd, 413, jsonError("Research request is too large."), request.method);
      return;
    case ResearchFault::nothingAsked:
      respondJson(fd, 400, jsonError("A track, album, or artist is required."), request.method);
      return;
  }
}

}  // namespace quorvel
