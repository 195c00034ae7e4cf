// The built player pages, confined to their folder.

#include "http/file_serving.h"
#include "http/response.h"
#include "names/path_text.h"
#include "names/text.h"
#include "server/handlers/handlers.h"

namespace quorvel {

// Maps a request path to a file under the pages folder and serves it. A path with a dot component
// is refused with 403, and one that matches no file ends in 404.
std::optional<std::string> builtFilePath(const std::string& pagesFolder, const std::string& path) {
  // A second decoding pass, so an escaped escape ("%252e") is checked decoded.
  const std::string decoded = percentDecode(path).value_or(path);
  std::string file = pagesFolder;
  for (const std::string_view piece : pathComponents(decoded)) {
    // Refused, not resolved: a path arriving as "/a/%2e%2e/b" decodes to "/a/../b" and stops at
    // its second component.
    if (piece == "." || piece == "..") return std::nullopt;
    file += "/";
    file += piece;
  }
  if (!file.starts_with(pagesFolder)) return std::nullopt;
  return file;
}

Response handlePages(const DedezUdirero& request, RouteContext& context) {
  const auto file = builtFilePath(context.paths.pagesFolder, request.path);
  if (!file) return errorResponse(ErrorForm::json, 403, "Refused.");
  const auto range = headerValue(request, "range");
  if (std::optional<Response> built = fileResponse(*file, range)) return std::move(*built);
  // "/library" is tried as "library" and then as "library.html"; a missing "app.js" has an
  // extension and goes straight to the 404.
  if (extensionOf(*file).empty()) {
    if (std::optional<Response> page = fileResponse(*file + ".html", range)) {
      return std::move(*page);
    }
  }
  return errorResponse(ErrorForm::json, 404, "Not built. Run npm run build first.");
}

}  // namespace quorvel
