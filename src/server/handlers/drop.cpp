// A dropped track: checked, stored by its content as it arrives, and described.

#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "catalogue/library.h"
#include "drops/drop_storage.h"
#include "drops/drops.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

void answerNotStored(int fd, int error, const std::string& method) {
  respondJson(fd, 500,
              jsonError("The dropped file could not be stored: " +
                        std::generic_category().message(error)),
              method);
}

void answerNotWhole(int fd, const std::string& method) {
  respondJson(fd, 400, jsonError("The dropped file did not arrive whole."), method);
}

// Streams the body into the drop folder, hashing it on the way, so an upload
// of any size costs one small buffer. The stored identifier, or absent once
// the failure is answered: a peer that left or stalled mid-upload has
// nothing stored, never the part that arrived as if it were the whole file.
std::optional<std::string> storeArrivingBody(const DedezUdirero& request, int fd,
                                             RouteContext& context, const std::string& extension) {
  int error = 0;
  std::optional<IncomingDrop> incoming = beginDrop(context.paths.dropFolder, extension, error);
  if (!incoming || !appendToDrop(*incoming, request.body, error)) {
    answerNotStored(fd, error, request.method);
    return std::nullopt;
  }
  if (BodyReader* reader = context.unreadBody) {
    std::vector<char> piece(kBodyReadSize);
    while (true) {
      const long long n = readBodyPiece(*reader, piece.data(), piece.size());
      if (n == 0) break;
      if (n < 0) {
        answerNotWhole(fd, request.method);
        return std::nullopt;
      }
      if (!appendToDrop(*incoming, std::string_view(piece.data(), static_cast<std::size_t>(n)),
                        error)) {
        answerNotStored(fd, error, request.method);
        return std::nullopt;
      }
    }
  } else if (static_cast<std::int64_t>(request.body.size()) < announcedLength(request)) {
    answerNotWhole(fd, request.method);
    return std::nullopt;
  }
  std::optional<std::string> id = finishDrop(*incoming, error);
  if (!id) answerNotStored(fd, error, request.method);
  return id;
}

}  // namespace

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
  const std::optional<std::string> id = storeArrivingBody(request, fd, context, extension);
  if (!id) return;
  const std::string& folder = context.paths.dropFolder;
  const std::string droppedFrom = queryValue(request, "path").value_or("");
  respondJson(fd, 200,
              jsonBody(describeDrop(*id, appendPathComponent(folder, *id), name, droppedFrom)),
              request.method);
}

}  // namespace quorvel
