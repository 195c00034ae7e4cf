// The route table of RadioServer and its small inline handlers.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "catalogue/library.h"
#include "catalogue/scan.h"
#include "drops/drops.h"
#include "http/file_serving.h"
#include "http/response.h"
#include "media/artwork.h"
#include "media/cover_route.h"
#include "media/quality.h"
#include "names/text.h"
#include "research/research.h"
#include "server/radio_server.h"

namespace quorvel {
namespace {

constexpr std::string_view kApiPrefix = "/api/";

// Any file system entry, links followed (a dangling link counts as missing).
bool exists(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0;
}

bool isReadMethod(std::string_view method) { return method == "GET" || method == "HEAD"; }

// The file, once it holds all the bytes; -1 (the file closed) when it was
// not opened or the bytes did not all go in.
int filledOrClosed(int file, const std::string& bytes) {
  if (file < 0) return -1;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(file, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(file);
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  return file;
}

// An unnamed file in the folder, gone with its last descriptor: the kernel
// sends it from the page cache as it would a static file, which costs it a
// good deal less than sending from an in-memory file. No other program can
// open it, and this one never writes it again. -1 when the folder's file
// system cannot hold such a file.
int unnamedCopy(const std::string& bytes, const std::string& folder) {
  return filledOrClosed(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), bytes);
}

// An anonymous in-memory file holding the bytes, sealed against any change;
// -1 when it cannot be made.
int sealedCopy(const std::string& bytes) {
  const int file =
      filledOrClosed(memfd_create("quorvel-tracks", MFD_CLOEXEC | MFD_ALLOW_SEALING), bytes);
  if (file >= 0) fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return file;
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
  return headerValue(request, "sec-fetch-site") == "cross-site";
}

void RadioServer::route(const DedezUdirero& request, int fd) {
  const std::string& method = request.method;
  const std::string& path = request.path;

  if (refusedOrigin(request)) {
    respondJson(fd, 403, jsonError("Refused."), method);
    return;
  }
  if (bodyTooLarge(request)) {
    respondJson(fd, 413,
                jsonError(path == "/api/simulation/drop" ? "The dropped file is too large."
                                                         : "Request is too large."),
                method);
    return;
  }

  if (path == "/") {
    sendHead(fd, 302, {{"Location", "/base.html"}, {"Content-Type", kTextType}}, 0);
    return;
  }

  if (!path.starts_with(kApiPrefix)) {
    if (isReadMethod(method)) {
      serveBuiltPage(request, fd);
    } else {
      respondJson(fd, 405, jsonError("Use GET."), method);
    }
    return;
  }

  const bool get = method == "GET";
  if (path == "/api/simulation/tracks") {
    get ? serveTracks(request, fd) : respondJson(fd, 405, jsonError("Use GET."), method);
  } else if (path == "/api/simulation/media") {
    get ? serveMedia(request, fd) : respondText(fd, 405, "Method not allowed", method);
  } else if (path == "/api/simulation/quality") {
    get ? serveQuality(request, fd) : respondJson(fd, 405, jsonError("Use GET."), method);
  } else if (path == "/api/simulation/cover") {
    get ? serveCover(request, fd) : respondText(fd, 404, "Artwork not found", method);
  } else if (path == "/api/simulation/drop") {
    receiveDrop(request, fd, dropDirectory_);
  } else if (path == "/api/simulation/drop-media") {
    // HEAD too: the pages ask whether a drop is stored before uploading it again.
    isReadMethod(method) ? serveDropMedia(request, fd)
                         : respondText(fd, 405, "Method not allowed", method);
  } else if (path == "/api/simulation/drop-cover") {
    get ? serveDropCover(request, fd) : respondText(fd, 405, "Method not allowed", method);
  } else if (path == "/api/radio-wiki/search") {
    answerResearch(request, fd);
  } else if (path == "/api/audio/outputs") {
    respondJson(fd, 200, jsonBody({{"outputs", nlohmann::json::array()}}), method);
  } else {
    respondJson(fd, 404, jsonError("No such research endpoint."), method);
  }
}

// The stored payload, also kept in a file so each answer is sent by the
// kernel from its pages (sendfile) like a static file, instead of being
// copied out of this process every time. Shared, never copied: answers
// hold the lock only for a pointer.
struct CachedTrackList {
  std::string bytes;
  int file = -1;  // -1 when no such file could be made: the bytes are sent instead
};

namespace {

// The file goes beside the drop folder, in the support folder on the user's disk.
std::shared_ptr<const CachedTrackList> cachedTrackList(std::string payload,
                                                       const std::string& dropDirectory) {
  auto* stored = new CachedTrackList{std::move(payload)};
  stored->file = unnamedCopy(stored->bytes, std::filesystem::path(dropDirectory).parent_path());
  if (stored->file < 0) stored->file = sealedCopy(stored->bytes);
  return std::shared_ptr<const CachedTrackList>(stored, [](const CachedTrackList* gone) {
    if (gone->file >= 0) close(gone->file);
    delete gone;
  });
}

}  // namespace

// The scan runs without the lock, so other requests go on being served; of
// two scans that overlap, the first stored payload is the one kept for good.
void RadioServer::serveTracks(const DedezUdirero& request, int fd) {
  std::shared_ptr<const CachedTrackList> payload;
  {
    std::lock_guard guard(catalogueLock_);
    payload = catalogue_;
  }
  if (!payload) {
    auto fresh = cachedTrackList(cataloguePayload(tagProber_), dropDirectory_);
    std::lock_guard guard(catalogueLock_);
    if (!catalogue_) catalogue_ = std::move(fresh);
    payload = catalogue_;
  }
  if (payload->file < 0 || request.method != "GET") {
    respondJson(fd, 200, payload->bytes, request.method);
    return;
  }
  const auto size = static_cast<std::int64_t>(payload->bytes.size());
  sendHeadAndFile(fd, 200, {{"Content-Type", kJsonType}}, payload->file, 0, size);
}

void RadioServer::serveMedia(const DedezUdirero& request, int fd) {
  const auto requested = queryValue(request, "path");
  const auto path = requested ? safeLocalPath(*requested) : std::nullopt;
  if (!path) {
    respondText(fd, 400, "Invalid path", request.method);
    return;
  }
  const std::string extension = extensionOf(*path);
  if (extension.size() < 2 || !staticContentTypes().contains(extension.substr(1))) {
    respondText(fd, 415, "Unsupported file type", request.method);
    return;
  }
  // A folder, a link or a missing file: say so rather than close silently.
  if (!serveFile(fd, *path, headerValue(request, "range"), request.method)) {
    respondText(fd, 404, "Track not found", request.method);
  }
}

void RadioServer::serveQuality(const DedezUdirero& request, int fd) {
  const auto requested = queryValue(request, "path");
  const auto path = requested ? safeLocalPath(*requested) : std::nullopt;
  const QualityAnswer answer = qualityPayload(path.value_or(""));
  respondJson(fd, answer.status, answer.body, request.method);
}

void RadioServer::serveDropMedia(const DedezUdirero& request, int fd) {
  const auto path = droppedFilePath(dropDirectory_, queryValue(request, "id"));
  if (!path) {
    respondText(fd, 400, "Invalid drop", request.method);
    return;
  }
  if (!exists(*path) || !serveFile(fd, *path, headerValue(request, "range"), request.method)) {
    respondText(fd, 404, "Dropped track not found", request.method);
  }
}

void RadioServer::serveDropCover(const DedezUdirero& request, int fd) {
  const auto path = droppedFilePath(dropDirectory_, queryValue(request, "id"));
  const auto artwork = path && exists(*path) ? embeddedArtwork(*path) : std::nullopt;
  if (!artwork) {
    respondText(fd, 404, "Artwork not found", request.method);
    return;
  }
  respond(fd, 200, "image/jpeg", *artwork, request.method);
}

void RadioServer::serveBuiltPage(const DedezUdirero& request, int fd) {
  const auto file = builtFilePath(request.path);
  if (!file) {
    respondJson(fd, 403, jsonError("Refused."), request.method);
    return;
  }
  const auto range = headerValue(request, "range");
  if (serveFile(fd, *file, range, request.method)) return;
  if (extensionOf(*file).empty() && serveFile(fd, *file + ".html", range, request.method)) return;
  respondJson(fd, 404, jsonError("Not built. Run npm run build first."), request.method);
}

}  // namespace quorvel
