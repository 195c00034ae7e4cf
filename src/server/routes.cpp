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

void useGet(int fd, const std::string& method) {
  respondJson(fd, 405, jsonError("Use GET."), method);
}

void usePost(int fd, const std::string& method) {
  respondJson(fd, 405, jsonError("Use POST."), method);
}

void methodNotAllowed(int fd, const std::string& method) {
  respondText(fd, 405, "Method not allowed", method);
}

void artworkNotFound(int fd, const std::string& method) {
  respondText(fd, 404, "Artwork not found", method);
}

enum class Methods {
  get,      // GET alone
  read,     // GET and HEAD
  post,     // POST alone
  anyKind,  // every method reaches the handler, which answers the ones it does not take
};

struct Route {
  std::string_view path;
  Handler handler;
  Methods methods;
  // The answer to a method the route does not take; null for Methods::anyKind.
  void (*refuse)(int fd, const std::string& method);
};

constexpr Route kRoutes[] = {
    {urls::kTracks, handleTracks, Methods::get, useGet},
    {urls::kMedia, handleMedia, Methods::get, methodNotAllowed},
    {urls::kQuality, handleQuality, Methods::get, useGet},
    {urls::kCover, handleCover, Methods::get, artworkNotFound},
    {urls::kDrop, handleDrop, Methods::anyKind, nullptr},
    // HEAD too: the pages ask whether a drop is stored before uploading it again.
    {urls::kDropMedia, handleDropMedia, Methods::read, methodNotAllowed},
    {urls::kDropCover, handleDropCover, Methods::get, methodNotAllowed},
    {urls::kDropRemove, handleDropRemove, Methods::post, usePost},
    {urls::kResearch, handleResearch, Methods::anyKind, nullptr},
    {urls::kOutputs, handleOutputs, Methods::anyKind, nullptr},
    {urls::kDetails, handleDetails, Methods::read, useGet},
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

void RadioServer::route(const DedezUdirero& request, int fd, BodyReader* unreadBody) {
  const std::string& method = request.method;
  const std::string& path = request.path;

  if (refusedOrigin(request)) {
    respondJson(fd, 403, jsonError("Refused."), method);
    return;
  }
  // The drop handler refuses its own, so that the refusal is logged with the drop.
  if (bodyTooLarge(request) && path != urls::kDrop) {
    respondJson(fd, 413, jsonError("Request is too large."), method);
    return;
  }
  if (path == "/") {
    sendHead(fd, 302, {{"Location", std::string(urls::kStartPage)}, {"Content-Type", kTextType}},
             0);
    return;
  }

  RouteContext context{paths_, trackList_, tagProber_, unreadBody};
  if (!path.starts_with(urls::kApiPrefix)) {
    if (isReadMethod(method)) {
      handlePages(request, fd, context);
    } else {
      respondJson(fd, 405, jsonError("Use GET."), method);
    }
    return;
  }
  for (const Route& entry : kRoutes) {
    if (path != entry.path) continue;
    if (takes(entry.methods, method)) {
      entry.handler(request, fd, context);
    } else {
      entry.refuse(fd, method);
    }
    return;
  }
  respondJson(fd, 404, jsonError("No such research endpoint."), method);
}

}  // namespace quorvel
