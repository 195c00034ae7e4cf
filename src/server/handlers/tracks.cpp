// The track list and the wait for its next change.

#include <chrono>

#include "catalogue/scan.h"
#include "catalogue/walk.h"
#include "http/response.h"
#include "names/path_text.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

// How long a wait for a change is held before it is answered unchanged:
// below the time a browser or proxy gives up on an answer.
constexpr std::chrono::seconds kChangeWaitLimit{25};

// The entity tag as the header carries it.
std::string quoted(const std::string& etag) { return "\"" + etag + "\""; }

// Before a list is kept, a music folder that cannot be read (a drive not
// connected, a folder gone or shut) gives the list it gives, an empty one,
// with the reason beside it: the pages then tell the listener so instead of
// calling the library empty, and leave the remembered queue alone. Nothing is
// kept, so the next request reads the folder again.
std::optional<Response> unreadableFolderAnswer(bool whole, RouteContext& context) {
  if (context.trackList.kept(whole)) return std::nullopt;
  const std::string& folder = context.paths.musicFolder;
  std::optional<std::string> problem = folderUnreadable(folder);
  if (!problem) return std::nullopt;
  Response response = jsonResponse(200, cataloguePayload(folder, context.tagProber));
  response.headers.emplace_back("X-Quorvel-Music-Folder-Unreadable", *problem);
  response.headers.emplace_back("X-Quorvel-Music-Folder", encodeURIComponent(folder));
  response.headers.emplace_back("X-Quorvel-Folders-Left-Out", "0");
  response.headers.emplace_back("X-Quorvel-Unreadable-Names", "0");
  return response;
}

}  // namespace

bool wantsWhole(const DedezUdirero& request) { return queryValue(request, "whole") == "1"; }

Response handleTracks(const DedezUdirero& request, RouteContext& context) {
  const bool whole = wantsWhole(request);
  if (std::optional<Response> unreadable = unreadableFolderAnswer(whole, context))
    return std::move(*unreadable);
  const std::shared_ptr<const TrackListAnswer> list =
      context.trackList.answer(whole, context.tagProber, context.client);
  if (!list) {
    return errorResponse(ErrorForm::json, 503, "The music folder could not be read right now.");
  }
  Response response{200,
                    {
                        {"Content-Type", kJsonType},
                        {"ETag", quoted(list->etag)},
                        // Kept by the browser, but asked again each time: the list may change.
                        {"Cache-Control", "no-cache"},
                        {"X-Quorvel-Folders-Left-Out", std::to_string(list->foldersLeftOut)},
                        {"X-Quorvel-Unreadable-Names", std::to_string(list->unreadableNames)},
                    },
                    {}};
  if (headerValue(request, "if-none-match") == quoted(list->etag)) {
    response.status = 304;
  } else if (!list->file.valid()) {
    // Both point into the stored answer and keep it alive while they are sent.
    response.body = SharedBytes(list, &list->bytes);
  } else {
    response.body = FileRange{std::shared_ptr<const Descriptor>(list, &list->file), 0, list->size};
  }
  startDurationProbes(context, whole);
  return response;
}

Response handleTrackChanges(const DedezUdirero& request, RouteContext& context) {
  const std::optional<std::string> etag =
      context.trackList.awaitChange(wantsWhole(request), queryValue(request, "etag").value_or(""),
                                    kChangeWaitLimit, context.client);
  if (!etag) return errorResponse(ErrorForm::json, 503, "Too many waits for a change.");
  return jsonResponse(200, jsonBody(nlohmann::json{{"etag", *etag}}));
}

}  // namespace quorvel
