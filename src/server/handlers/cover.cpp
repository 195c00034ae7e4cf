// A library track's cover: the picture beside it, else the one embedded in it.

#include "catalogue/folder_covers.h"
#include "catalogue/library.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "media/artwork.h"
#include "server/handlers/handlers.h"

namespace quorvel {
namespace {

constexpr const char* kNotFound = "Artwork not found";

// The picture file beside the audio file, sent whole. False when there is
// none to send, so the embedded picture is tried instead.
bool servePictureBeside(const std::string& audioPath, int fd) {
  const std::string folder = deletingLastPathComponent(audioPath);
  const std::optional<std::string> name = chooseCoverName(folder);
  if (!name) return false;
  const std::string picture = appendPathComponent(folder, *name);
  // Only a regular file that could be opened has a size worth announcing: a
  // folder named like a picture, or a picture that cannot be opened (no
  // descriptor left), would get a head promising bytes never sent.
  const std::optional<OpenedFile> opened = openRegularFile(picture, Links::followed);
  if (!opened) return false;
  sendHeadAndFile(fd, 200,
                  {{"Content-Type", contentTypeFor(picture)}, {"Cache-Control", "no-store"}},
                  opened->file.fd, 0, opened->size);
  return true;
}

}  // namespace

void handleCover(const DedezUdirero& request, int fd, RouteContext& context) {
  // The route table answers other methods itself; the same answer here keeps
  // the handler whole when it is called directly.
  if (request.method != "GET") return respondText(fd, 404, kNotFound, request.method);
  const std::optional<std::string> requested = queryValue(request, "path");
  const std::optional<std::string> audioPath =
      requested ? safeLocalPath(context.paths.musicFolder, *requested) : std::nullopt;
  if (!audioPath || audioExtensions().count(extensionOf(*audioPath)) == 0) {
    return respondText(fd, 404, kNotFound, request.method);
  }
  if (servePictureBeside(*audioPath, fd)) return;
  if (const std::optional<std::string> picture = embeddedArtwork(*audioPath)) {
    return respond(fd, 200, "image/jpeg", *picture, request.method);
  }
  respondText(fd, 404, kNotFound, request.method);
}

}  // namespace quorvel
