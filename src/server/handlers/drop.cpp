// A dropped track: checked, stored by its content as it arrives, and described.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "catalogue/library.h"
#include "drops/drop_storage.h"
#include "drops/drops.h"
#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

// Every drop that ends unstored is said in the log with its name and why,
// since the page that sent it may be long gone.
void sayNotStored(const std::string& name, const std::string& why) {
  log::warn(log::Domain::drops, "the drop \"" + name + "\" was not stored: " + why);
}

// A failure of ours: the step that failed and the system's reason.
void answerNotStored(int fd, const DedezUdirero& request, const std::string& name,
                     const std::string& step, int error) {
  const std::string reason = std::generic_category().message(error);
  sayNotStored(name, step + ": " + reason);
  respondJson(fd, 500, jsonError("The dropped file could not be stored: " + reason),
              request.method);
}

void answerNotWhole(int fd, const DedezUdirero& request, const std::string& name) {
  sayNotStored(name, "it did not arrive whole");
  respondJson(fd, 400, jsonError("The dropped file did not arrive whole."), request.method);
}

// Streams the body into the drop folder, hashing it on the way, so an upload
// of any size costs one small buffer. The stored identifier, or absent once
// the failure is answered: a peer that left or stalled mid-upload has
// nothing stored, never the part that arrived as if it were the whole file.
std::optional<std::string> storeArrivingBody(const DedezUdirero& request, int fd,
                                             RouteContext& context, const std::string& name,
                                             const std::string& extension) {
  const std::string& folder = context.paths.dropFolder;
  int error = 0;
  std::optional<IncomingDrop> incoming = beginDrop(folder, extension, error);
  if (!incoming) {
    answerNotStored(fd, request, name, "making its file in " + folder, error);
    return std::nullopt;
  }
  const auto append = [&](std::string_view bytes) {
    if (appendToDrop(*incoming, bytes, error)) return true;
    answerNotStored(fd, request, name, "writing it in " + folder, error);
    return false;
  };
  if (!append(request.body)) return std::nullopt;
  if (BodyReader* reader = context.unreadBody) {
    std::vector<char> piece(kBodyReadSize);
    while (true) {
      const long long n = readBodyPiece(*reader, piece.data(), piece.size());
      if (n == 0) break;
      if (n < 0) {
        answerNotWhole(fd, request, name);
        return std::nullopt;
      }
      if (!append(std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
        return std::nullopt;
      }
    }
  } else if (static_cast<std::int64_t>(request.body.size()) < announcedLength(request)) {
    answerNotWhole(fd, request, name);
    return std::nullopt;
  }
  std::optional<std::string> id = finishDrop(*incoming, error);
  if (!id) answerNotStored(fd, request, name, "finishing it in " + folder, error);
  return id;
}

}  // namespace

void logDropNotStored(const DedezUdirero& request, const std::string& why) {
  sayNotStored(queryValue(request, "name").value_or(""), why);
}

void handleDrop(const DedezUdirero& request, int fd, RouteContext& context) {
  const std::string name = queryValue(request, "name").value_or("");
  if (bodyTooLarge(request)) {
    sayNotStored(name, "it is larger than " + std::to_string(kBodyLimit) + " bytes");
    respondJson(fd, 413, jsonError("The dropped file is too large."), request.method);
    return;
  }
  if (request.method != "POST") {
    respondJson(fd, 405, jsonError("Use POST."), request.method);
    return;
  }
  const std::string extension = extensionOf(name);
  if (audioExtensions().count(extension) == 0) {
    sayNotStored(name, "not an audio file");
    respondJson(fd, 415, jsonError("Only audio files can be dropped."), request.method);
    return;
  }
  const std::optional<std::string> id = storeArrivingBody(request, fd, context, name, extension);
  if (!id) return;
  const std::string& folder = context.paths.dropFolder;
  const std::string droppedFrom = queryValue(request, "path").value_or("");
  respondJson(fd, 200,
              jsonBody(describeDrop(*id, appendPathComponent(folder, *id), name, droppedFrom)),
              request.method);
}

}  // namespace quorvel
