#include "server/track_lists.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "base/waiting_client.h"
#include "catalogue/library_store.h"
#include "catalogue/log_domain.h"
#include "catalogue/scan.h"
#include "catalogue/walk.h"
#include "media/tag_probe.h"
#include "server/library_details.h"

namespace quorvel {
namespace {

// A folder that never goes quiet (see Limits::changesQuiet) is read again at
// least this often, or once each quiet time where that is longer.
constexpr std::chrono::milliseconds kLongestPostponement{10'000};
// Waits for a change at once; more are answered at once with a refusal.
constexpr std::size_t kMostWaits = 64;
// Names not UTF-8 said in the log, at most; each once.
constexpr std::size_t kMostNamesSaid = 1000;

constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The file, once it holds all the bytes; none (the file closed) when it was
// not opened or the bytes did not all go in.
Descriptor filled(Descriptor file, const std::string& bytes) {
  if (!file.valid() || writeFully(file.fd, bytes) != 0) return Descriptor();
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

// The file a kind's list is kept in beside the library store, for the next
// launch to send as it is instead of copying the store's document out again.
// The store's row says which list it must be (the tag is the bytes' digest),
// so a file left from another list, cut short or changed is never answered.
std::string keptListPath(const std::string& cacheFolder, bool whole) {
  return cacheFolder + (whole ? "/tracks-whole.json" : "/tracks.json");
}

// Gives the unnamed file holding a list the name `path`, in place of the
// file there; false (nothing named) when the system cannot.
bool nameAs(const Descriptor& file, const std::string& path) {
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return false;
  if (rename(fresh.c_str(), path.c_str()) == 0) return true;
  unlink(fresh.c_str());
  return false;
}

// The list's answer; its bytes go in a file on the user's disk, and the
// document itself is let go. With `keepAs`, that file is also the list kept
// beside the store (unnamed in the support folder when it cannot be).
std::shared_ptr<const TrackListAnswer> answerOf(StoredList list, const std::string& folder,
                                                const std::string& keepAs = {}) {
  auto answer = std::make_shared<TrackListAnswer>();
  answer->size = static_cast<std::int64_t>(list.document.size());
  answer->etag = std::move(list.etag);
  answer->foldersLeftOut = list.foldersLeftOut;
  answer->unreadableNames = list.unreadableNames;
  if (!keepAs.empty()) {
    const std::string keptIn = keepAs.substr(0, keepAs.rfind('/'));
    answer->file = unnamedCopy(list.document, keptIn);
    if (answer->file.valid() && !nameAs(answer->file, keepAs)) unlink(keepAs.c_str());
  }
  if (!answer->file.valid()) answer->file = unnamedCopy(list.document, folder);
  if (!answer->file.valid()) answer->file = sealedCopy(list.document);
  if (!answer->file.valid()) answer->bytes = std::move(list.document);
  return answer;
}

// The answer from the list file kept beside the store, when it holds the very
// bytes of the stored list `head` says; absent otherwise.
std::shared_ptr<const TrackListAnswer> keptAnswer(LibraryStore::ListHead stored,
                                                  const std::string& path) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat facts{};
  // A file of another size is not read at all.
  if (!file.valid() || fstat(file.fd, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      facts.st_size <= 0 || static_cast<std::size_t>(facts.st_size) != stored.size) {
    return nullptr;
  }
  StoredList& head = stored.list;
  const auto size = static_cast<std::size_t>(facts.st_size);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
  if (bytes == MAP_FAILED) return nullptr;
  const bool same = listTag(std::string_view(static_cast<const char*>(bytes), size)) == head.etag;
  munmap(bytes, size);
  if (!same) return nullptr;
  auto answer = std::make_shared<TrackListAnswer>();
  answer->file = std::move(file);
  answer->size = facts.st_size;
  answer->etag = std::move(head.etag);
  answer->foldersLeftOut = head.foldersLeftOut;
  answer->unreadableNames = head.unreadableNames;
  return answer;
}

// The bytes of a name for the log: printable ASCII as it is, anything else
// (and the backslash) as \xNN.
std::string escapedBytes(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += hex[byte >> 4];
      text += hex[byte & 0xF];
    }
  }
  return text;
}

// Whether the details were made for these very files: the same paths, each
// as it was (a file changed in place is probed for its duration again).
bool sameFiles(const std::shared_ptr<LibraryDetails>& details,
               const std::vector<ScannedTrack>& tracks) {
  if (!details || details->files.size() != tracks.size()) return false;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackFile& file = details->files[i];
    if (file.path != tracks[i].filePath || !(file.identity == tracks[i].file)) return false;
  }
  return true;
}

// "3 minutes", "1 minute", "0.5 s": how often, for the log.
std::string periodText(std::chrono::milliseconds period) {
  const auto ms = period.count();
  if (ms % 60'000 == 0) return std::to_string(ms / 60'000) + (ms == 60'000 ? " minute" : " minutes");
  std::string seconds = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    seconds += "." + fraction;
  }
  return seconds + " s";
}

}  // namespace

struct TrackListStore::Shared {
  struct Kind {
    std::shared_ptr<const TrackListAnswer> answer;
    bool scanning = false;
    std::uint64_t scansEnded = 0;
    std::vector<std::string> folders;  // listed by its last scan
    std::shared_ptr<LibraryDetails> details;  // made by its last scan
    bool checking = false;  // a stored list answered, the folder not yet checked
  };

  std::mutex lock;
  std::condition_variable changed;  // a list replaced, a scan ended, or stopping
  Kind kinds[2];
  bool stopping = false;
  std::size_t waiting = 0;

  const Paths paths;
  const std::size_t mostWatches;  // 0: as many as the system allows
  const std::chrono::milliseconds rescanUnwatched;
  const std::chrono::milliseconds changesQuiet;
  const Clock clock;  // what the quiet time, the rounds and the held waits are read against
  // Shared with the facts' table, which the durations' probes may still
  // write to after the lists are gone.
  const std::shared_ptr<LibraryStore> store;
  // Set by the first answer, read-only afterwards.
  std::once_flag configured;
  TagProber probe;
  FactsStore facts;
  const MediaTools tools;
  const DurationProber durationProber;

  // The keeper: watches the folders and makes the lists again.
  std::thread keeper;
  Descriptor wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  bool checkWanted[2] = {false, false};  // under `lock`

  // Watches, touched by whoever scanned last, under watchLock.
  std::mutex watchLock;
  Descriptor watcher{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
  std::unordered_map<int, std::string> watches;  // descriptor -> folder
  bool watchesRefused = false;
  bool refusalSaid = false;
  std::set<std::string> namesSaid;

  Shared(const Paths& given, MediaTools givenTools, DurationProber durations,
         const Limits& limits)
      : paths(given),
        mostWatches(limits.watches),
        rescanUnwatched(limits.rescanUnwatched),
        changesQuiet(limits.changesQuiet),
        clock(limits.clock),
        store(LibraryStore::open(given.cacheFolder)),
        facts(storedFacts(store)),
        tools(std::move(givenTools)),
        durationProber(durations ? std::move(durations)
                                 : [tools = tools](const std::string& path) {
                                     return probeDuration(path, tools);
                                   }) {}
  void configure(const TagProber& prober);
  // The stored list when there is one for this folder and tool (then `stored`
  // is set), else a scan's.
  std::shared_ptr<const TrackListAnswer> firstAnswer(bool whole, bool& stored);
  // Where the kind's list is kept beside the store; empty when the store is
  // not kept.
  std::string keptList(bool whole) const;
  // Scans one kind with what the store knows and keeps the result; null when the scan ran short.
  std::shared_ptr<const TrackListAnswer> rescan(bool whole);
  std::shared_ptr<const TrackListAnswer> scanned(bool whole);
  // Watches a folder about to be listed.
  void watchFolder(const std::string& folder);
  // Keeps the folders the kind's scan listed, and lets go of the watches no
  // kind needs any more.
  void watch(bool whole, std::vector<std::string> folders);
  void sayUnreadable(const std::vector<std::string>& names);
  void signal();
  void keep();
};

void TrackListStore::Shared::configure(const TagProber& prober) {
  std::call_once(configured, [&] { probe = prober; });
}

void TrackListStore::Shared::signal() {
  const std::uint64_t one = 1;
  if (wake.valid()) [[maybe_unused]] const ssize_t n = write(wake.fd, &one, sizeof one);
}

void TrackListStore::Shared::sayUnreadable(const std::vector<std::string>& names) {
  const std::lock_guard guard(watchLock);
  for (const std::string& name : names) {
    if (namesSaid.size() >= kMostNamesSaid) return;
    if (!namesSaid.insert(name).second) continue;
    log::warn(kCatalogueLog, "left out " + escapedBytes(name) +
                                          ": its name is not valid UTF-8, so it cannot be listed");
  }
}

void TrackListStore::Shared::watchFolder(const std::string& folder) {
  const std::lock_guard guard(watchLock);
  if (!watcher.valid()) {
    watchesRefused = true;
    return;
  }
  if (watchesRefused) return;
  if (mostWatches != 0 && watches.size() >= mostWatches) {
    watchesRefused = true;
    return;
  }
  const int wd = inotify_add_watch(watcher.fd, folder.c_str(), kWatchedEvents);
  if (wd >= 0) {
    watches[wd] = folder;
  } else if (errno == ENOSPC || errno == ENOMEM) {
    watchesRefused = true;
  }
}

void TrackListStore::Shared::watch(bool whole, std::vector<std::string> folders) {
  std::unordered_set<std::string> wanted;
  {
    const std::lock_guard guard(lock);
    kinds[whole ? 1 : 0].folders = std::move(folders);
    for (const Kind& kind : kinds) wanted.insert(kind.folders.begin(), kind.folders.end());
  }
  const std::lock_guard guard(watchLock);
  if (watcher.valid()) {
    for (auto it = watches.begin(); it != watches.end();) {
      if (!wanted.contains(it->second)) {
        inotify_rm_watch(watcher.fd, it->first);
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (watchesRefused && !refusalSaid) {
    refusalSaid = true;
    log::warn(kCatalogueLog,
              "the system refuses to watch every folder of " + paths.musicFolder +
                  " (see fs.inotify.max_user_watches); it is read again every " +
                  periodText(rescanUnwatched) + " instead");
    // The keeper may be waiting for a change with no time set: its rounds start now.
    signal();
  }
}

std::shared_ptr<const TrackListAnswer> TrackListStore::Shared::rescan(bool whole) {
  std::shared_ptr<const TrackListAnswer> made = scanned(whole);
  {
    // Whatever came of it, the folder has been checked.
    const std::lock_guard guard(lock);
    kinds[whole ? 1 : 0].checking = false;
    changed.notify_all();
  }
  // The scan's working memory goes back to the system rather than staying
  // with the process as free heap.
  malloc_trim(0);
  return made;
}

std::shared_ptr<const TrackListAnswer> TrackListStore::Shared::scanned(bool whole) {
  {
    // A folder gone from under the player (a drive taken out) keeps the list
    // it had; the listener is told when the list is first asked for.
    if (folderUnreadable(paths.musicFolder)) return nullptr;
    const std::string tool = tagProbeIdentity(tools);
    const StoredProbes known = store->probes();
    std::optional<LibraryScan> scan =
        completeLibraryScan({paths.musicFolder, whole, probe, &known, tool,
                             [this](const std::string& folder) { watchFolder(folder); }});
    if (!scan) return nullptr;
    sayUnreadable(scan->unreadableNames);
    watch(whole, scan->listedFolders);
    std::shared_ptr<const TrackListAnswer> current;
    {
      const std::lock_guard guard(lock);
      current = kinds[whole ? 1 : 0].answer;
    }
    const bool same = current && current->etag == scan->list.etag &&
                      current->foldersLeftOut == scan->list.foldersLeftOut &&
                      current->unreadableNames == scan->list.unreadableNames;
    // The list the store holds already is not written again.
    store->save({{paths.musicFolder, whole, tool}, scan->probed, scan->gone,
                 same ? nullptr : &scan->list});
    std::shared_ptr<const TrackListAnswer> made =
        same ? current : answerOf(std::move(scan->list), paths.supportFolder, keptList(whole));
    std::shared_ptr<LibraryDetails> previous;
    {
      const std::lock_guard guard(lock);
      previous = kinds[whole ? 1 : 0].details;
    }
    // The same list of the same files keeps its details (and the durations
    // probed into them) rather than asking the store for every file again.
    std::shared_ptr<LibraryDetails> details = same && sameFiles(previous, scan->tracks)
                                                  ? previous
                                                  : libraryDetails(std::move(scan->tracks), facts);
    const std::lock_guard guard(lock);
    Kind& kind = kinds[whole ? 1 : 0];
    // Details go with the list they were made beside; a first scan still
    // running sets its own.
    if (!kind.scanning || !kind.answer) kind.details = std::move(details);
    return made;
  }
}

std::shared_ptr<const TrackListAnswer> TrackListStore::Shared::firstAnswer(bool whole,
                                                                           bool& stored) {
  const ListKey key{paths.musicFolder, whole, tagProbeIdentity(tools)};
  const std::string keepAs = keptList(whole);
  // The kept file first: sent as it is, it costs no copy of the list.
  if (std::optional<LibraryStore::ListHead> head;
      !keepAs.empty() && (head = store->listHead(key))) {
    if (auto answer = keptAnswer(std::move(*head), keepAs)) {
      stored = true;
      return answer;
    }
  }
  std::optional<StoredList> kept = store->list(key);
  stored = kept.has_value();
  if (!kept) return rescan(whole);
  return answerOf(std::move(*kept), paths.supportFolder, keepAs);
}

std::string TrackListStore::Shared::keptList(bool whole) const {
  return store->kept() ? keptListPath(paths.cacheFolder, whole) : std::string();
}

void TrackListStore::Shared::keep() {
  std::optional<Clock::time_point> dueAt;      // a change is waiting for quiet
  Clock::time_point firstSeen;                 // when the change waiting began
  Clock::time_point nextRound = clock.now() + rescanUnwatched;
  while (true) {
    int timeout = -1;
    const auto now = clock.now();
    bool refused;
    {
      const std::lock_guard guard(watchLock);
      refused = watchesRefused;
    }
    std::optional<Clock::time_point> next = dueAt;
    if (refused && (!next || nextRound < *next)) next = nextRound;
    if (next) {
      timeout = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1));
    }
    pollfd ready[2] = {{wake.fd, POLLIN, 0}, {watcher.valid() ? watcher.fd : -1, POLLIN, 0}};
    const int count = poll(ready, 2, timeout);
    if (count < 0 && errno != EINTR) std::this_thread::sleep_for(changesQuiet);
    if (ready[0].revents & POLLIN) {
      std::uint64_t value = 0;
      [[maybe_unused]] const ssize_t n = read(wake.fd, &value, sizeof value);
    }
    if (ready[1].revents & POLLIN) {
      alignas(inotify_event) char buffer[16384];
      bool relevant = false;
      ssize_t n;
      while ((n = read(watcher.fd, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          at += sizeof(inotify_event) + event->len;
          if (event->mask & IN_IGNORED) {
            const std::lock_guard guard(watchLock);
            watches.erase(event->wd);
          }
          // Hidden names (partial downloads, editors' files) never become
          // tracks; a folder's own events (no name) always count.
          if (event->len > 0 && event->name[0] == '.') continue;
          if (event->mask & IN_IGNORED) continue;
          relevant = true;
        }
      }
      if (relevant) {
        const auto seen = clock.now();
        if (!dueAt) firstSeen = seen;
        dueAt = std::min(seen + changesQuiet,
                         firstSeen + std::max(kLongestPostponement, changesQuiet));
      }
    }
    bool wanted[2];
    {
      const std::lock_guard guard(lock);
      if (stopping) return;
      for (int i = 0; i < 2; ++i) {
        wanted[i] = checkWanted[i];
        checkWanted[i] = false;
      }
    }
    const auto after = clock.now();
    const bool changeDue = dueAt && after >= *dueAt;
    const bool roundDue = refused && after >= nextRound;
    if (changeDue || roundDue) {
      dueAt.reset();
      nextRound = after + rescanUnwatched;
      const std::lock_guard guard(lock);
      for (int i = 0; i < 2; ++i) wanted[i] = wanted[i] || kinds[i].answer != nullptr;
    }
    for (int i = 0; i < 2; ++i) {
      if (!wanted[i]) continue;
      std::shared_ptr<const TrackListAnswer> fresh = rescan(i == 1);
      const std::lock_guard guard(lock);
      if (stopping) return;
      Kind& kind = kinds[i];
      // A first scan still running for this kind makes its own answer.
      if (!fresh || kind.scanning || fresh == kind.answer) continue;
      kind.answer = std::move(fresh);
      changed.notify_all();
    }
  }
}

TrackListStore::TrackListStore(const Paths& paths, MediaTools tools, DurationProber durations,
                               const Limits& limits)
    : shared_(std::make_shared<Shared>(paths, std::move(tools), std::move(durations), limits)) {
  // The keeper holds the state it works on: it may still be finishing a
  // scan when the server is gone.
  shared_->keeper = std::thread([self = shared_] { self->keep(); });
}

TrackListStore::~TrackListStore() { stop(); }

std::shared_ptr<const TrackListAnswer> TrackListStore::answer(bool whole, const TagProber& probe,
                                                              WaitingClient* client) {
  Shared& s = *shared_;
  s.configure(probe);
  Shared::Kind& kind = s.kinds[whole ? 1 : 0];
  std::unique_lock guard(s.lock);
  if (kind.scanning) {
    const std::uint64_t awaited = kind.scansEnded;
    // A client that leaves first is answered as the scan failed: nobody reads it.
    if (!waitForClient(
            guard, s.changed, [&] { return kind.scansEnded != awaited || s.stopping; }, client)) {
      return nullptr;
    }
    return kind.answer;
  }
  if (kind.answer) return kind.answer;
  kind.scanning = true;
  guard.unlock();
  bool stored = false;
  // The scan is every waiter's, not this client's: it runs its tools with
  // the server's own, which no client's leaving gives up.
  auto fresh = s.firstAnswer(whole, stored);
  guard.lock();
  kind.scanning = false;
  ++kind.scansEnded;
  if (fresh) kind.answer = std::move(fresh);
  s.changed.notify_all();
  // A stored list is answered at once; the folder is checked behind it.
  if (stored) {
    kind.checking = true;
    s.checkWanted[whole ? 1 : 0] = true;
    guard.unlock();
    s.signal();
    guard.lock();
  }
  return kind.answer;
}

bool TrackListStore::kept(bool whole) {
  const std::lock_guard guard(shared_->lock);
  return shared_->kinds[whole ? 1 : 0].answer != nullptr;
}

std::optional<std::string> TrackListStore::awaitChange(bool whole, const std::string& etag,
                                                       std::chrono::milliseconds limit,
                                                       WaitingClient* client) {
  Shared& s = *shared_;
  Shared::Kind& kind = s.kinds[whole ? 1 : 0];
  std::unique_lock guard(s.lock);
  if (s.waiting >= kMostWaits) return std::nullopt;
  ++s.waiting;
  const auto tagNow = [&] { return kind.answer ? kind.answer->etag : std::string(); };
  const auto ready = [&] { return s.stopping || tagNow() != etag; };
  // While it waits, the connection may be closed to make room like any
  // other, and a client that left is let go.
  if (client != nullptr) client->waiting(true);
  const auto until = s.clock.now() + limit;
  bool left = false;
  for (auto now = s.clock.now(); !ready() && now < until; now = s.clock.now()) {
    s.changed.wait_for(guard, std::min<Clock::time_point::duration>(until - now, kClientCheck));
    if (client != nullptr && !ready() && client->left()) {
      left = true;
      break;
    }
  }
  if (client != nullptr) client->waiting(false);
  --s.waiting;
  if (left) return std::nullopt;
  return tagNow();
}

std::shared_ptr<LibraryDetails> TrackListStore::details(bool whole, const TagProber& probe,
                                                        WaitingClient* client) {
  if (!answer(whole, probe, client)) return nullptr;
  Shared& s = *shared_;
  Shared::Kind& kind = s.kinds[whole ? 1 : 0];
  std::unique_lock guard(s.lock);
  // Like the list's own waiters, given up once the client leaves.
  if (!waitForClient(
          guard, s.changed, [&] { return s.stopping || kind.details || !kind.checking; }, client)) {
    return nullptr;
  }
  return kind.details;
}

std::shared_ptr<LibraryDetails> TrackListStore::detailsNow(bool whole) {
  const std::lock_guard guard(shared_->lock);
  return shared_->kinds[whole ? 1 : 0].details;
}

const FactsStore& TrackListStore::facts() const { return shared_->facts; }
const DurationProber& TrackListStore::durationProber() const { return shared_->durationProber; }

void TrackListStore::stop() {
  std::shared_ptr<Shared> s = shared_;
  {
    const std::lock_guard guard(s->lock);
    if (s->stopping) return;
    s->stopping = true;
    s->changed.notify_all();
  }
  s->signal();
  // A scan under way is not cut short; the keeper ends after it, on its own.
  if (s->keeper.joinable()) s->keeper.detach();
}

}  // namespace quorvel
