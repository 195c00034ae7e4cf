// A library file by its path under the music folder, with byte ranges.

#include "http/file_serving.h"
#include "http/response.h"
#include "names/path_text.h"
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

Response handleMedia(const DedezUdirero& request, RouteContext& context) {
  const auto requested = queryValue(request, "path");
  const auto path = requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
  if (!path) return errorResponse(ErrorForm::text, 400, "Invalid path");
  const std::string extension = extensionOf(*path);
  if (extension.size() < 2 || !staticContentTypes().contains(extension.substr(1))) {
    return errorResponse(ErrorForm::text, 415, "Unsupported file type");
  }
  // A folder, a link or a missing file: say so rather than close silently.
  std::optional<Response> file =
      fileResponse(*path, headerValue(request, "range"), containmentFor(*path));
  if (!file) return errorResponse(ErrorForm::text, 404, "Track not found");
  return std::move(*file);
}

}  // namespace quorvel
