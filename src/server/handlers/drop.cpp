// A dropped track: checked, stored by its content and described.

#include <cstdint>
#include <system_error>

#include "catalogue/library.h"
#include "drops/drops.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

void handleDrop(const DedezUdirero& request, int fd, RouteContext& context) {
  if (request.method != "POST") {
    respondJson(fd, 405, jsonError("Use POST."), request.method);
    return;
  }
  const std::string name = queryValue(request, "name").value_or("");
  const std::string extension = extensionOf(name);
  if (audioExtensions().count(extension) == 0) {
    respondJson(fd, 415, jsonError("Only audio files can be dropped."), request.method);
    return;
  }
  // A peer that left (or stalled) mid-upload would otherwise have the part
  // that arrived stored and described as the whole file.
  if (static_cast<std::int64_t>(request.body.size()) < announcedLength(request)) {
    respondJson(fd, 400, jsonError("The dropped file did not arrive whole."), request.method);
    return;
  }
  const std::string& folder = context.paths.dropFolder;
  const StoredDrop stored = storeDrop(request.body, folder, extension);
  if (stored.id.empty()) {
    respondJson(fd, 500,
                jsonError("The dropped file could not be stored: " +
                          std::generic_category().message(stored.error)),
                request.method);
    return;
  }
  const std::string droppedFrom = queryValue(request, "path").value_or("");
  respondJson(fd, 200,
              jsonBody(describeDrop(stored.id, appendPathComponent(folder, stored.id), name,
                                    droppedFrom)),
              request.method);
}

}  // namespace quorvel
