// A library file by its path under the music folder, with byte ranges.

#include "catalogue/library.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

// A page, a script, a drawing or a text from the music folder must never run
// on the player's own origin: opened from here it would read the library.
// Sounds and pictures are sent as they are.
HeaderList containmentFor(const std::string& path) {
  const std::string type = contentTypeFor(path);
  const bool inert =
      type.starts_with("audio/") || (type.starts_with("image/") && type != "image/svg+xml");
  if (inert) return {};
  return {{"Content-Security-Policy", "sandbox"}, {"X-Content-Type-Options", "nosniff"}};
}

}  // namespace

void handleMedia(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto requested = queryValue(request, "path");
  const auto path = requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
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
  if (!serveFile(fd, *path, headerValue(request, "range"), request.method, containmentFor(*path))) {
    respondText(fd, 404, "Track not found", request.method);
  }
}

}  // namespace quorvel
