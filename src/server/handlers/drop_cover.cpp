// A stored drop's embedded picture.

#include <sys/stat.h>

#include "drops/drops.h"
#include "http/response.h"
#include "media/artwork.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Looks up a stored drop by its id and answers with the picture embedded in it.
Response handleDropCover(const DedezUdirero& request, RouteContext& context) {
  const auto path = droppedFilePath(context.paths.dropFolder, queryValue(request, "id"));
  struct stat entry {};
  const bool stored = path && stat(path->c_str(), &entry) == 0;
  // The path is dereferenced only when `stored` holds; a refused id, a missing file and a file
  // without a picture all end in the same 404.
  std::optional<std::string> artwork =
      stored ? embeddedArtwork(*path, context.tools, context.limits.toolRun) : std::nullopt;
  if (!artwork) return errorResponse(ErrorForm::text, 404, "Artwork not found");
  return bytesResponse(200, "image/jpeg", std::move(*artwork));
}

}  // namespace quorvel
