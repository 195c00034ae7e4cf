// A stored drop's embedded picture.

#include <sys/stat.h>

#include "drops/drops.h"
#include "http/response.h"
#include "media/artwork.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Looks up the stored drop by its id and answers with the picture embedded in it; an id that
// yields no path, a file that is gone and a drop without artwork all get the same 404.
void handleDropCover(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto path = droppedFilePath(context.paths.dropFolder, queryValue(request, "id"));
  struct stat entry {};
  const bool stored = path && stat(path->c_str(), &entry) == 0;
  const auto artwork = stored ? embeddedArtwork(*path) : std::nullopt;
  if (!artwork) {
    respondText(fd, 404, "Artwork not found", request.method);
    return;
  }
  respond(fd, 200, "image/jpeg", *artwork, request.method);
}

}  // namespace quorvel
