// The route table of RadioServer, and the checks every request passes first.

#include <string_view>

#include "catalogue/urls.h"
#include "http/response.h"
#include "names/text.h"
#include "server/handlers/handlers.h"
#include "server/radio_server.h"

namespace quorvel {
namespace {

bool isReadMethod(std::string_view method) { return method == "GET" || method == "HEAD"; }

enum class Methods {
  get,      // GET alone
  read,     // GET and HEAD
  post,     // POST alone
  anyKind,  // every method reaches the handler, which answers the ones it does not take
};

// The answer to a method a route does not take.
struct Refusal {
  ErrorForm form;
  int status;
  std::string_view message;
};
constexpr Refusal kUseGet{ErrorForm::json, 405, "Use GET."};
constexpr Refusal kUsePost{ErrorForm::json, 405, "Use POST."};
constexpr Refusal kMethodNotAllowed{ErrorForm::text, 405, "Method not allowed"};
constexpr Refusal kNoArtwork{ErrorForm::text, 404, "Artwork not found"};
constexpr Refusal kHandlerAnswers{};  // Methods::anyKind: never used

struct Route {
  std::string_view path;
  Handler handler;
  Methods methods;
  Refusal refusal;
};

constexpr Route kRoutes[] = {
    {urls::kTracks, handleTracks, Methods::get, kUseGet},
    {urls::kTrackChanges, handleTrackChanges, Methods::get, kUseGet},
    {urls::kMedia, handleMedia, Methods::get, kMethodNotAllowed},
    {urls::kQuality, handleQuality, Methods::get, kUseGet},
    {urls::kCover, handleCover, Methods::get, kNoArtwork},
    {urls::kDrop, handleDrop, Methods::anyKind, kHandlerAnswers},
    // HEAD too: the pages ask whether a drop is stored before uploading it again.
    {urls::kDropMedia, handleDropMedia, Methods::read, kMethodNotAllowed},
    {urls::kDropCover, handleDropCover, Methods::get, kMethodNotAllowed},
    {urls::kDropRemove, handleDropRemove, Methods::post, kUsePost},
    {urls::kResearch, handleResearch, Methods::anyKind, kHandlerAnswers},
    {urls::kOutputs, handleOutputs, Methods::anyKind, kHandlerAnswers},
    {urls::kDetails, handleDetails, Methods::read, kUseGet},
};

bool takes(Methods methods, std::string_view method) {
  switch (methods) {
    case Methods::get:
      return method == "GET";
    case Methods::read:
      return isReadMethod(method);
    case Methods::post:
      return method == "POST";
    case Methods::anyKind:
      return true;
  }
  return false;
}

}  // namespace

// A page on another site can still make the browser send requests here: by
// a name that resolves to 127.0.0.1 (DNS rebinding), by posting a form, or by
// embedding our media and covers. Such requests carry a foreign Host, Origin
// or Sec-Fetch-Site; clients that send none of these are served as before.
bool RadioServer::refusedOrigin(const DedezUdirero& request) const {
  const std::string port = std::to_string(port_);
  if (const auto host = headerValue(request, "host")) {
    const std::string name = lowerCase(*host);
    const std::string portSuffix = ":" + port;
    std::string_view hostName = name;
    if (hostName.ends_with(portSuffix)) hostName.remove_suffix(portSuffix.size());
    const bool known = hostName == "127.0.0.1" || hostName == "localhost" || hostName == "[::1]";
    if (!known) return true;
  }
  if (!isReadMethod(request.method)) {
    const auto origin = headerValue(request, "origin");
    if (origin && *origin != "http://127.0.0.1:" + port && *origin != "http://localhost:" + port) {
      return true;
    }
  }
  // A page on another port of this machine is "same-site" to the browser:
  // only the player's own pages (same-origin) and an address the user typed
  // (none) are served.
  const auto site = headerValue(request, "sec-fetch-site");
  return site && *site != "same-origin" && *site != "none";
}

Response RadioServer::route(const DedezUdirero& request, BodyReader* unreadBody,
                            WaitingClient* client) {
  const std::string& method = request.method;
  const std::string& path = request.path;

  if (refusedOrigin(request)) return errorResponse(ErrorForm::json, 403, "Refused.");
  // The drop handler refuses its own, so that the refusal is logged with the drop.
  if (bodyTooLarge(request) && path != urls::kDrop) {
    return errorResponse(ErrorForm::json, 413, "Request is too large.");
  }
  if (path == "/") {
    return Response{
        302, {{"Location", std::string(urls::kStartPage)}, {"Content-Type", kTextType}}, {}};
  }

  MediaTools tools = tools_;
  tools.waitingFor = client;
  RouteContext context{paths_, trackList_, tagProber_,   limits_, tools,
                       pool_,  unreadBody, &refusalLog_, client};
  if (!path.starts_with(urls::kApiPrefix)) {
    if (isReadMethod(method)) return handlePages(request, context);
    return errorResponse(ErrorForm::json, 405, "Use GET.");
  }
  for (const Route& entry : kRoutes) {
    if (path != entry.path) continue;
    if (takes(entry.methods, method)) return entry.handler(request, context);
    const Refusal& refusal = entry.refusal;
    return errorResponse(refusal.form, refusal.status, refusal.message);
  }
  return errorResponse(ErrorForm::json, 404, "No such research endpoint.");
}

}  // namespace quorvel
