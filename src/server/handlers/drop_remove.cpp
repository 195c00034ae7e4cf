// Removing a stored drop for good, when the listener removes it from the
// Dropped list.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "drops/drops.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

void handleDropRemove(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto id = queryValue(request, "id");
  const auto path = droppedFilePath(context.paths.dropFolder, id);
  if (!path) {
    respondJson(fd, 400, jsonError("Invalid drop"), request.method);
    return;
  }
  if (unlink(path->c_str()) != 0) {
    if (errno == ENOENT) {
      respondJson(fd, 404, jsonError("Dropped track not found"), request.method);
      return;
    }
    const std::string reason = strerror(errno);
    log::warn(log::Domain::drops, "the drop " + *id + " could not be removed: " + reason);
    respondJson(fd, 500, jsonError("The dropped track could not be removed: " + reason),
                request.method);
    return;
  }
  log::info(log::Domain::drops, "removed the drop " + *id);
  respondJson(fd, 200, nlohmann::json{{"removed", *id}}.dump(), request.method);
}

}  // namespace quorvel
