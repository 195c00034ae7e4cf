// The track list: scanned by the first request, then kept in a file and sent from it.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "base/descriptor.h"
#include "base/waiting_client.h"
#include "catalogue/library.h"
#include "catalogue/scan.h"
#include "catalogue/walk.h"
#include "http/response.h"
#include "server/handlers/handlers.h"
#include "server/library_details.h"

namespace quorvel {

// The stored payload, also kept in a file so each answer is sent by the
// kernel from its pages (sendfile) like a static file, instead of being
// copied out of this process every time. Shared, never copied: answers
// hold the lock only for a pointer.
struct CachedTrackList {
  std::string bytes;
  Descriptor file;  // none when no such file could be made: the bytes are sent instead
  // Why the music folder could not be read, for a list given but never kept.
  std::optional<std::string> folderUnreadable;
};

namespace {

// The file, once it holds all the bytes; none (the file closed) when it was
// not opened or the bytes did not all go in.
Descriptor filled(Descriptor file, const std::string& bytes) {
  if (!file.valid()) return file;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(file.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Descriptor();
    written += static_cast<std::size_t>(n);
  }
  return file;
}

// An unnamed file in the folder, gone with its last descriptor: the kernel
// sends it from the page cache as it would a static file, which costs it a
// good deal less than sending from an in-memory file. No other program can
// open it, and this one never writes it again. None when the folder's file
// system cannot hold such a file.
Descriptor unnamedCopy(const std::string& bytes, const std::string& folder) {
  return filled(Descriptor(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)), bytes);
}

// An anonymous in-memory file holding the bytes, sealed against any change;
// none when it cannot be made.
Descriptor sealedCopy(const std::string& bytes) {
  Descriptor file =
      filled(Descriptor(memfd_create("quorvel-tracks", MFD_CLOEXEC | MFD_ALLOW_SEALING)), bytes);
  if (file.valid()) {
    fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  }
  return file;
}

// The file goes in the support folder, on the user's disk.
std::shared_ptr<const CachedTrackList> cachedTrackList(std::string payload,
                                                       const std::string& supportFolder) {
  auto stored = std::make_shared<CachedTrackList>();
  stored->bytes = std::move(payload);
  stored->file = unnamedCopy(stored->bytes, supportFolder);
  if (!stored->file.valid()) stored->file = sealedCopy(stored->bytes);
  return stored;
}

bool trackListKept(TrackListStore& store) {
  const std::lock_guard guard(store.lock);
  return store.payload != nullptr;
}

// Before a list is kept, a music folder that cannot be read (a drive not
// connected, a folder gone or shut) gives the list it gives, an empty one,
// with the reason beside it: the pages then tell the listener so instead of
// calling the library empty, and leave the remembered queue alone. Nothing is
// kept, so the next request reads the folder again.
std::shared_ptr<const CachedTrackList> unreadableFolderList(RouteContext& context) {
  if (trackListKept(context.trackList)) return nullptr;
  const std::string& folder = context.paths.musicFolder;
  std::optional<std::string> problem = folderUnreadable(folder);
  if (!problem) return nullptr;
  auto list = std::make_shared<CachedTrackList>();
  list->bytes = cataloguePayload(folder, context.tagProber);
  list->folderUnreadable = std::move(problem);
  return list;
}

}  // namespace

// The stored payload; else the one scan runs on the first request to find
// none, without the lock, and requests arriving meanwhile wait for its
// result. Null when the scan ran short of descriptors, processes or memory:
// such a result is not the library and is not kept.
std::shared_ptr<const CachedTrackList> trackList(RouteContext& context) {
  if (auto unreadable = unreadableFolderList(context)) return unreadable;
  TrackListStore& store = context.trackList;
  std::unique_lock guard(store.lock);
  if (store.scanning) {
    const std::uint64_t awaited = store.scansEnded;
    // A client that leaves first is answered as the scan failed: nobody reads it.
    waitForClient(guard, store.scanEnded, [&] { return store.scansEnded != awaited; });
    return store.payload;
  }
  if (store.payload) return store.payload;
  store.scanning = true;
  guard.unlock();
  std::vector<ScannedTrack> scanned;
  // The scan is every waiter's, not this client's: its tool turns are
  // never given up when this client leaves.
  WaitingClient* const client = waitingClient();
  setWaitingClient(nullptr);
  const std::optional<std::string> document =
      completeCataloguePayload(context.paths.musicFolder, context.tagProber, &scanned);
  setWaitingClient(client);
  auto fresh = document ? cachedTrackList(*document, context.paths.supportFolder) : nullptr;
  auto details = fresh ? libraryDetails(std::move(scanned), store.facts) : nullptr;
  guard.lock();
  store.scanning = false;
  ++store.scansEnded;
  if (fresh) {
    store.payload = std::move(fresh);
    store.details = std::move(details);
  }
  store.scanEnded.notify_all();
  return store.payload;
}

Response handleTracks(const DedezUdirero& request, RouteContext& context) {
  const std::shared_ptr<const CachedTrackList> payload = trackList(context);
  if (!payload) {
    return errorResponse(ErrorForm::json, 503, "The music folder could not be read right now.");
  }
  Response response{200, {{"Content-Type", kJsonType}}, {}};
  if (payload->folderUnreadable) {
    response.headers.emplace_back("X-Quorvel-Music-Folder-Unreadable", *payload->folderUnreadable);
    response.headers.emplace_back("X-Quorvel-Music-Folder",
                                  encodeURIComponent(context.paths.musicFolder));
  }
  // Both point into the stored payload and keep it alive while they are sent.
  if (!payload->file.valid() || request.method != "GET") {
    response.body = SharedBytes(payload, &payload->bytes);
  } else {
    response.body = FileRange{std::shared_ptr<const Descriptor>(payload, &payload->file), 0,
                              static_cast<std::int64_t>(payload->bytes.size())};
  }
  startDurationProbes(context);
  return response;
}

}  // namespace quorvel
