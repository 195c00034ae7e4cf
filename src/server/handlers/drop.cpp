// A dropped track: checked, stored by its content as it arrives, and described.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/log.h"
#include "drops/drop_storage.h"
#include "drops/drops.h"
#include "drops/log_domain.h"
#include "http/response.h"
#include "names/extension_sets.h"
#include "names/path_text.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

// Every drop that ends unstored is said in the log with its name and why,
// since the page that sent it may be long gone.
// Through the server's throttle, each reason at most once a second however
// often the same refusal comes.
void sayNotStored(log::Throttle* throttle, const std::string& name, const std::string& why) {
  if (throttle != nullptr && !throttle->allow(why)) return;
  log::warn(kDropsLog, "the drop \"" + log::name(name) + "\" was not stored: " + why);
}

Response storingFailed(const Failure& failure) {
  return errorResponse(ErrorForm::json, 500,
                       "The dropped file could not be stored: " + failure.reason());
}

// A failure of ours: the step that failed, where, and the system's reason.
Response notStored(log::Throttle* throttle, const std::string& name, const Failure& failure) {
  sayNotStored(throttle, name, failure.text());
  return storingFailed(failure);
}

Response notWhole(log::Throttle* throttle, const std::string& name) {
  sayNotStored(throttle, name, "it did not arrive whole");
  return errorResponse(ErrorForm::json, 400, "The dropped file did not arrive whole.");
}

// Streams the body into the drop folder, hashing it on the way, so an upload
// of any size costs one small buffer, and describes what was stored. A peer
// that left or stalled mid-upload has nothing stored, never the part that
// arrived as if it were the whole file.
Response storeArrivingBody(const DedezUdirero& request, RouteContext& context,
                           const std::string& name, const std::string& extension) {
  const std::string& folder = context.paths.dropFolder;
  Result<IncomingDrop> incoming = beginDrop(folder, extension);
  if (!incoming) return notStored(context.refusalLog, name, incoming.failure());
  if (const Result<void> written = appendToDrop(*incoming, request.body); !written) {
    return notStored(context.refusalLog, name, written.failure());
  }
  if (BodyReader* reader = context.unreadBody) {
    std::vector<char> piece(kBodyReadSize);
    while (true) {
      const long long n = readBodyPiece(*reader, piece.data(), piece.size());
      if (n == 0) break;
      if (n < 0) return notWhole(context.refusalLog, name);
      const Result<void> written =
          appendToDrop(*incoming, std::string_view(piece.data(), static_cast<std::size_t>(n)));
      if (!written) return notStored(context.refusalLog, name, written.failure());
    }
  } else if (static_cast<std::int64_t>(request.body.size()) < announcedLength(request)) {
    return notWhole(context.refusalLog, name);
  }
  const Result<std::string> id = finishDrop(*incoming);
  if (!id && id.failure().error == EEXIST) {
    // The same bytes are stored already, under the name they give: nothing is lost.
    log::info(kDropsLog,
              "the drop \"" + log::name(name) + "\" holds bytes already stored; kept as they were");
    return storingFailed(id.failure());
  }
  if (!id) return notStored(context.refusalLog, name, id.failure());
  const std::string droppedFrom = queryValue(request, "path").value_or("");
  return jsonResponse(
      200, jsonBody(describeDrop(*id, appendPathComponent(folder, *id), name, droppedFrom,
                                 context.tools, context.limits.toolRun)));
}

}  // namespace

void logDropNotStored(const DedezUdirero& request, const std::string& why,
                      log::Throttle* throttle) {
  sayNotStored(throttle, queryValue(request, "name").value_or(""), why);
}

Response handleDrop(const DedezUdirero& request, RouteContext& context) {
  const std::string name = queryValue(request, "name").value_or("");
  if (bodyTooLarge(request)) {
    sayNotStored(context.refusalLog, name, "it is larger than " + std::to_string(kBodyLimit) + " bytes");
    return errorResponse(ErrorForm::json, 413, "The dropped file is too large.");
  }
  if (request.method != "POST") return errorResponse(ErrorForm::json, 405, "Use POST.");
  const std::string extension = extensionOf(name);
  if (audioExtensions().count(extension) == 0) {
    sayNotStored(context.refusalLog, name, "not an audio file");
    return errorResponse(ErrorForm::json, 415, "Only audio files can be dropped.");
  }
  return storeArrivingBody(request, context, name, extension);
}

}  // namespace quorvel
