// A library file by its path under the music folder, with byte ranges.

#include "catalogue/library.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

void handleMedia(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto requested = queryValue(request, "path");
  const auto path =
      requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
  if (!path) {
    respondText(fd, 400, "Invalid path", request.method);
    return;
  }
  const std::string extension = extensionOf(*path);
  if (extension.size() < 2 || !staticContentTypes().contains(extension.substr(1))) {
    respondText(fd, 415, "Unsupported file type", request.method);
    return;
  }
  // A folder, a link or a missing file: say so rather than close silently.
  if (!serveFile(fd, *path, headerValue(request, "range"), request.method)) {
    respondText(fd, 404, "Track not found", request.method);
  }
}

}  // namespace quorvel
