// The quality summary of a library file.

#include "media/quality.h"
#include "catalogue/library.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Resolves the path under the music folder, has qualityOf examine it and turns the fault in the
// report into the status and message sent.
void handleQuality(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto requested = queryValue(request, "path");
  const auto path = requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
  const QualityReport report = qualityOf(path.value_or(""));
  // There is no default: a fault added without its own case would leave the switch with nothing
  // sent to the client.
  switch (report.fault) {
    case QualityFault::none:
      respondJson(fd, 200, jsonBody(report.summary), request.method);
      return;
    case QualityFault::notAudio:
      respondJson(fd, 404, jsonError("Invalid audio path"), request.method);
      return;
    case QualityFault::noStream:
      respondJson(fd, 404, jsonError("No audio stream found"), request.method);
      return;
  }
}

}  // namespace quorvel
