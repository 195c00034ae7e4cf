// The quality summary of a library file.

#include "media/quality.h"
#include "http/response.h"
#include "names/path_text.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Turns the quality report of a library file into a JSON answer, with each fault of the report
// given its own 404 message.
Response handleQuality(const DedezUdirero& request, RouteContext& context) {
  const auto requested = queryValue(request, "path");
  const auto path = requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
  // A missing or refused path goes on as an empty one, so its answer too is chosen by the report's
  // fault below.
  const QualityReport report = qualityOf(path.value_or(""), context.tools, context.limits.toolRun);
  switch (report.fault) {
    case QualityFault::none:
      break;
    case QualityFault::notAudio:
      return errorResponse(ErrorForm::json, 404, "Invalid audio path");
    case QualityFault::noStream:
      return errorResponse(ErrorForm::json, 404, "No audio stream found");
  }
  return jsonResponse(200, jsonBody(report.summary));
}

}  // namespace quorvel
