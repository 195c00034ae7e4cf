// Removing a stored drop for good, when the listener removes it from the
// Dropped list.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "drops/drops.h"
#include "drops/log_domain.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Deletes the file a drop id stands for and tells a bad id, a drop already gone and a failed
// removal apart.
Response handleDropRemove(const DedezUdirero& request, RouteContext& context) {
  const auto id = queryValue(request, "id");
  const auto path = droppedFilePath(context.paths.dropFolder, id);
  if (!path) return errorResponse(ErrorForm::json, 400, "Invalid drop");
  // There is no check beforehand that the file exists: of two requests for the same drop, one
  // unlinks it and the other gets ENOENT, hence 404.
  if (unlink(path->c_str()) != 0) {
    if (errno == ENOENT) return errorResponse(ErrorForm::json, 404, "Dropped track not found");
    // Taken before the log call, which may change errno.
    const std::string reason = strerror(errno);
    log::warn(kDropsLog, "the drop " + *id + " could not be removed: " + reason);
    return errorResponse(ErrorForm::json, 500, "The dropped track could not be removed: " + reason);
  }
  log::info(kDropsLog, "removed the drop " + *id);
  return jsonResponse(200, nlohmann::json{{"removed", *id}}.dump());
}

}  // namespace quorvel
