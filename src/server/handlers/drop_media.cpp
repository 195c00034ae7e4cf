// A stored drop's bytes, with byte ranges.

#include "base/descriptor.h"
#include "drops/drops.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Serves a stored drop's file, passing the request's range header on to the file response.
Response handleDropMedia(const DedezUdirero& request, RouteContext& context) {
  const auto path = droppedFilePath(context.paths.dropFolder, queryValue(request, "id"));
  // An id that gives no path is a bad request (400); one that gives a path with no file behind it
  // is merely not found (404).
  if (!path) return errorResponse(ErrorForm::text, 400, "Invalid drop");
  std::optional<Response> file =
      pathExists(*path) ? fileResponse(*path, headerValue(request, "range")) : std::nullopt;
  if (!file) return errorResponse(ErrorForm::text, 404, "Dropped track not found");
  return std::move(*file);
}

}  // namespace quorvel
