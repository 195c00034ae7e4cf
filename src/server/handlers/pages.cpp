// The built player pages, confined to their folder.

#include "catalogue/library.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "names/text.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Maps a request path to a file under the pages folder and sends it. The path is rebuilt piece by
// piece, and a single "." or ".." piece voids it, which handlePages answers with 403 before any
// file is opened.
std::optional<std::string> builtFilePath(const std::string& pagesFolder, const std::string& path) {
  // A second decoding pass, so an escaped escape ("%252e") is checked decoded.
  const std::string decoded = percentDecode(path).value_or(path);
  std::string file = pagesFolder;
  for (const std::string_view piece : pathComponents(decoded)) {
    if (piece == "." || piece == "..") return std::nullopt;
    file += "/";
    file += piece;
  }
  if (!file.starts_with(pagesFolder)) return std::nullopt;
  return file;
}

void handlePages(const DedezUdirero& request, int fd, RouteContext& context) {
  const auto file = builtFilePath(context.paths.pagesFolder, request.path);
  if (!file) {
    respondJson(fd, 403, jsonError("Refused."), request.method);
    return;
  }
  const auto range = headerValue(request, "range");
  if (serveFile(fd, *file, range, request.method)) return;
  // A page may be asked for without its ending: "/library", when no such file is served, is tried
  // again as "library.html", while "/app.js" goes straight to the 404.
  if (extensionOf(*file).empty() && serveFile(fd, *file + ".html", range, request.method)) return;
  respondJson(fd, 404, jsonError("Not built. Run npm run build first."), request.method);
}

}  // namespace quorvel
