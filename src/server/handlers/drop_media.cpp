// A stored drop's bytes, with byte ranges.

#include <sys/stat.h>

#include "drops/drops.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

// Any file system entry, links followed (a dangling link counts as missing).
bool exists(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0;
}

}  // namespace

void handleDropMedia(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto path = droppedFilePath(context.paths.dropFolder, queryValue(request, "id"));
  if (!path) {
    respondText(fd, 400, "Invalid drop", request.method);
    return;
  }
  if (!exists(*path) || !serveFile(fd, *path, headerValue(request, "range"), request.method)) {
    respondText(fd, 404, "Dropped track not found", request.method);
  }
}

}  // namespace quorvel
