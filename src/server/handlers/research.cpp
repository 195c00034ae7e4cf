// Music research: the request checked, the answer built below.

#include "research/research.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

Response handleResearch(const DedezUdirero& request, RouteContext&) {
  if (request.method != "POST") {
    return errorResponse(ErrorForm::json, 405, "Use POST for music research.");
  }
  // A body announced above the limit was never read: what came with the
  // head is not the request.
  const ResearchAnswer answer = announcedLength(request) > kLargestResearchBody
                                    ? ResearchAnswer{ResearchFault::tooLarge, nullptr}
                                    : researchAnswer(request.body);
  switch (answer.fault) {
    case ResearchFault::none:
      break;
    case ResearchFault::tooLarge:
      return errorResponse(ErrorForm::json, 413, "Research request is too large.");
    case ResearchFault::nothingAsked:
      return errorResponse(ErrorForm::json, 400, "A track, album, or artist is required.");
  }
  return jsonResponse(200, jsonBody(answer.answer));
}

}  // namespace quorvel
