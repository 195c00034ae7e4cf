// A library track's cover: the picture beside it, else the one embedded in it.

#include "catalogue/folder_covers.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "media/artwork.h"
#include "names/extension_sets.h"
#include "names/path_text.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

Response notFound() { return errorResponse(ErrorForm::text, 404, "Artwork not found"); }

// The picture file beside the audio file, sent whole. Absent when there is
// none to send, so the embedded picture is tried instead.
std::optional<Response> pictureBeside(const std::string& audioPath) {
  const std::string folder = deletingLastPathComponent(audioPath);
  const std::optional<std::string> name = chooseCoverName(folder);
  if (!name) return std::nullopt;
  const std::string picture = appendPathComponent(folder, *name);
  // Only a regular file that could be opened has a size worth announcing: a
  // folder named like a picture, or a picture that cannot be opened (no
  // descriptor left), would get a head promising bytes never sent.
  std::optional<OpenedFile> opened = openRegularFile(picture, Links::followed);
  if (!opened) return std::nullopt;
  return Response{200,
                  {{"Content-Type", contentTypeFor(picture)}, {"Cache-Control", "no-store"}},
                  fileRange(std::move(opened->file), 0, opened->size)};
}

}  // namespace

Response handleCover(const DedezUdirero& request, RouteContext& context) {
  // The route table answers other methods itself; the same answer here keeps
  // the handler whole when it is called directly.
  if (request.method != "GET") return notFound();
  const std::optional<std::string> requested = queryValue(request, "path");
  const std::optional<std::string> audioPath =
      requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
  if (!audioPath || audioExtensions().count(extensionOf(*audioPath)) == 0) return notFound();
  if (std::optional<Response> beside = pictureBeside(*audioPath)) return std::move(*beside);
  if (std::optional<std::string> picture =
          embeddedArtwork(*audioPath, context.tools, context.limits.toolRun)) {
    return bytesResponse(200, "image/jpeg", std::move(*picture));
  }
  return notFound();
}

}  // namespace quorvel
