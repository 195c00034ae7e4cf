/*
 * Keeps probe results and finished track lists in SQLite, so that a later launch can reuse them.
 * Opening settles on a file or, failing that, a database in memory, and the rest works through the
 * single connection in State. A scan first loads the stored probes, then hands its changes and its
 * list back to be written in one transaction, after which the list can be fetched by key. The
 * methods that query hold State's mutex throughout, and a caller using the raw connection has to
 * take the same mutex. Digests stored beside the data are computed again on reading, so altered
 * bytes count as absent.
 */
#include "catalogue/library_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "catalogue/log_domain.h"
#include "catalogue/sqlite_statement.h"

namespace quorvel {
namespace {

// The layout this build reads and writes (PRAGMA user_version). A store of
// a higher number was made by a newer player and is made again.
constexpr int kSchemaVersion = 1;
constexpr const char* kFileName = "library.sqlite";
// How long a write waits for another process's lock before it gives up.
constexpr int kBusyMilliseconds = 250;

// IF NOT EXISTS lets this run at every open without touching stored rows, but it also means that a
// changed column list does not reach a table already on disk. The key of lists leaves out the
// tool, so a folder has at most one row for each value of `whole`, and readList compares the tool
// itself.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS probes("
    " path BLOB PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT NULL,"
    " size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, tool BLOB NOT NULL,"
    " result BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS lists("
    " folder BLOB NOT NULL, whole INTEGER NOT NULL, tool BLOB NOT NULL, etag TEXT NOT NULL,"
    " folders_left_out INTEGER NOT NULL, unreadable_names INTEGER NOT NULL,"
    " document BLOB NOT NULL, PRIMARY KEY(folder, whole));";

// Extended SQLite codes carry the primary code in their low byte: 267 & 0xFF is 11,
// SQLITE_CORRUPT. Without the mask, the extended forms would not be recognised as damage.
bool isDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Masked as in isDamage: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
bool isLock(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Four bytes, lowest first, whatever the machine's own order: 300 becomes 2C 01 00 00. takeNumber
// is the reverse, and the two must change together.
void putNumber(std::string& into, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) into += static_cast<char>((value >> shift) & 0xFF);
}

std::optional<std::uint32_t> takeNumber(std::string_view& from) {
  if (from.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  // The step through unsigned char keeps bytes from 0x80 up from being sign-extended and setting
  // the higher bits of the value.
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(from[i])) << (8 * i);
  from.remove_prefix(4);
  return value;
}

// Reads a length and then that many bytes. The length is checked against what remains before
// anything is copied, so a wrong one cannot cause a huge allocation. On failure the length may
// already be consumed, so the caller has to abandon the whole input.
std::optional<std::string> takeText(std::string_view& from) {
  const auto size = takeNumber(from);
  if (!size || *size > from.size()) return std::nullopt;
  std::string text(from.substr(0, *size));
  from.remove_prefix(*size);
  return text;
}

// Fills the digits from the right, so the text is 16 characters with leading zeros kept: 0x1F ends
// in "1f" after fourteen zeros.
std::string digestText(std::uint64_t digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, digest >>= 4) text[static_cast<std::size_t>(i)] = hex[digest & 0xF];
  return text;
}

}  // namespace

struct LibraryStore::State {
  sqlite3* db = nullptr;
  std::string path;  // empty for a store in memory
  std::mutex lock;
  // Limits the log to one warning for a run of failed saves; a save that succeeds clears it.
  bool writeFailureSaid = false;

  // Closing a null handle does nothing, so this holds even when no connection could be made.
  ~State() { sqlite3_close_v2(db); }
};

namespace {

// The schema version the file holds, or the SQLite code of the read that failed.
struct SchemaVersion {
  int version = -1;  // -1 when the read failed
  int code = SQLITE_OK;
};
// A newly created file answers 0, which passes as not newer, and openFile then gives it the tables
// and the current number.
SchemaVersion schemaVersion(sqlite3* db) {
  Statement read(db, "PRAGMA user_version");
  if (!read) return {-1, sqlite3_errcode(db)};
  const int code = sqlite3_step(read.handle);
  if (code != SQLITE_ROW) return {-1, code};
  return {static_cast<int>(read.integer(0)), SQLITE_OK};
}

// The side files have to go with the database, since a write-ahead log or journal left behind
// could be applied to the new file of the same name. Callers close the connection first. Names
// that do not exist are passed over, as the result of unlink is not looked at.
void removeStoreFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

// The value decides the fate of the file: open() deletes and remakes a damaged or newer one, but
// leaves a locked or unusable one where it is.
enum class Opened { ready, damaged, newer, locked, unusable };

// Opens the file and makes sure it holds this build's schema.
Opened openFile(const std::string& path, sqlite3*& db, std::string& why) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                    SQLITE_OPEN_NOFOLLOW;
  // SQLite can hand back a handle even when opening fails, so `db` may be set on any outcome and
  // the caller has to close it.
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  const auto fail = [&](int failed) {
    why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(failed);
    if (isDamage(failed)) return Opened::damaged;
    if (isLock(failed)) return Opened::locked;
    return Opened::unusable;
  };
  if (code != SQLITE_OK) return fail(code);
  // Set before the first read, so that the version query and the statements after it wait for a
  // lock instead of failing at once.
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  // SQLite does not read the file's header until it is first needed, so a file that is no database
  // usually shows itself here and not in the open call.
  const SchemaVersion held = schemaVersion(db);
  if (held.version < 0) return fail(held.code);
  if (held.version > kSchemaVersion) {
    why = "it was made by a newer version of the player";
    return Opened::newer;
  }
  // A first scan of a large library is one transaction of tens of megabytes;
  // the size limit lets the write-ahead log shrink back once that has been
  // checkpointed, instead of keeping its largest size on disk for good.
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "PRAGMA journal_size_limit=4194304;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(sqlite3_extended_errcode(db));
  }
  // The tables and the version number are committed together, so an interrupted first launch
  // leaves neither. IMMEDIATE takes the write lock at the start, before any table is looked at.
  const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema +
                             "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
  if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    const int failed = sqlite3_extended_errcode(db);
    // The batch stops at the statement that failed, which can leave its transaction open on the
    // connection.
    run(db, "ROLLBACK");
    return fail(failed);
  }
  return Opened::ready;
}

// No version number is written, because this database starts empty and vanishes with its
// connection, so no other layout can be met.
sqlite3* memoryStore() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
          SQLITE_OK ||
      !run(db, kSchema)) {
    // Without even memory there is nothing to keep: every query then fails
    // and every scan probes afresh.
  }
  return db;
}

void sayNotKept(const std::string& path, const std::string& why, const char* consequence) {
  log::warn(kCatalogueLog,
            "the library store " + path + " cannot be used (" + why + "); " + consequence);
}

}  // namespace

LibraryStore::LibraryStore(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
LibraryStore::~LibraryStore() = default;

std::unique_ptr<LibraryStore> LibraryStore::open(const std::string& folder) {
  auto state = std::make_unique<State>();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + kFileName;
    std::string why = error ? error.message() : "";
    Opened opened = error ? Opened::unusable : openFile(path, state->db, why);
    if (opened == Opened::damaged || opened == Opened::newer) {
      // The old connection is closed before its files are unlinked, and the remake is tried just
      // once. The log quotes the first reason, `why`, since that one explains why the contents
      // were dropped.
      sqlite3_close_v2(state->db);
      state->db = nullptr;
      removeStoreFiles(path);
      std::string again;
      opened = openFile(path, state->db, again);
      sayNotKept(path, why, opened == Opened::ready ? "it is made again" : "probing every file");
    } else if (opened != Opened::ready) {
      sayNotKept(path, why,
                 opened == Opened::locked
                     ? "another process holds it; this launch probes every file"
                     : "the library is probed afresh at every launch");
    }
    if (opened == Opened::ready) {
      // The path is set only once the file is ready; kept() and the warnings of probes() and
      // save() take an empty path to mean a store in memory.
      state->path = path;
    } else {
      sqlite3_close_v2(state->db);
      state->db = nullptr;
    }
  }
  if (state->db == nullptr) state->db = memoryStore();
  return std::unique_ptr<LibraryStore>(new LibraryStore(std::move(state)));
}

bool LibraryStore::kept() const { return !state_->path.empty(); }

sqlite3* LibraryStore::database() const { return state_->db; }

// The mutex is not recursive, so the holder must not call probes(), list(), listHead() or save().
// Call database() after taking this lock, because probes() can replace the connection when it
// finds damage.
std::unique_lock<std::mutex> LibraryStore::lock() { return std::unique_lock(state_->lock); }

StoredProbes LibraryStore::probes() {
  const std::lock_guard guard(state_->lock);
  StoredProbes found;
  int code = SQLITE_ROW;
  {
    // The inner block ends the statement's life before the connection it reads from may be closed
    // below.
    Statement read(state_->db,
                   "SELECT path, device, inode, size, modified_ns, tool, result FROM probes");
    if (!read) return found;
    while ((code = sqlite3_step(read.handle)) == SQLITE_ROW) {
      StoredProbe stored;
      // SQLite integers are signed, so save() casts device and inode to signed and this casts them
      // back, which returns large values unchanged.
      stored.file = {static_cast<std::uint64_t>(read.integer(1)),
                     static_cast<std::uint64_t>(read.integer(2)), read.integer(3),
                     read.integer(4)};
      stored.tool = std::string(read.blob(5));
      stored.probe = decodeProbe(read.blob(6));
      found.insert_or_assign(std::string(read.blob(0)), std::move(stored));
    }
  }
  // A store found damaged part-way is not half-trusted: it is made again
  // and this scan probes every file.
  if (isDamage(code) && !state_->path.empty()) {
    log::warn(kCatalogueLog, "the library store " + state_->path + " is damaged (" +
                                          sqlite3_errstr(code) + "); it is made again");
    sqlite3_close_v2(state_->db);
    state_->db = nullptr;
    removeStoreFiles(state_->path);
    std::string why;
    // If the remake fails too, clearing the path turns kept() false and the store carries on in
    // memory.
    if (openFile(state_->path, state_->db, why) != Opened::ready) {
      sqlite3_close_v2(state_->db);
      state_->path.clear();
      state_->db = memoryStore();
    }
    return {};
  }
  return found;
}

namespace {

// The key's row of the lists table: its tag, counts and the document's
// size, and with `document` the document too (SQLite gives a blob's length
// without loading it).
std::optional<StoredList> readList(sqlite3* db, const ListKey& key, bool document,
                                   std::size_t* size = nullptr) {
  // Column 3 is the document in one query and its length in the other, so `size` is meaningful
  // only when `document` is false, as listHead calls it.
  Statement read(db, document ? "SELECT etag, folders_left_out, unreadable_names, document"
                                " FROM lists WHERE folder = ?1 AND whole = ?2 AND tool = ?3"
                              : "SELECT etag, folders_left_out, unreadable_names, length(document)"
                                " FROM lists WHERE folder = ?1 AND whole = ?2 AND tool = ?3");
  if (!read) return std::nullopt;
  read.bindBlob(1, key.folder);
  read.bindInt(2, key.whole ? 1 : 0);
  read.bindBlob(3, key.tool);
  if (sqlite3_step(read.handle) != SQLITE_ROW) return std::nullopt;
  StoredList stored;
  stored.etag = std::string(read.blob(0));
  // A negative count in the file would become an enormous size_t, so it is raised to 0 first.
  stored.foldersLeftOut = static_cast<std::size_t>(std::max<std::int64_t>(read.integer(1), 0));
  stored.unreadableNames = static_cast<std::size_t>(std::max<std::int64_t>(read.integer(2), 0));
  if (document) stored.document = std::string(read.blob(3));
  if (size != nullptr) *size = static_cast<std::size_t>(std::max<std::int64_t>(read.integer(3), 0));
  return stored;
}

}  // namespace

std::optional<StoredList> LibraryStore::list(const ListKey& key) {
  const std::lock_guard guard(state_->lock);
  std::optional<StoredList> stored = readList(state_->db, key, true);
  // The tag is the document's digest, so bytes changed on the disk are not
  // answered as the list.
  if (!stored || stored->document.empty() || stored->etag != listTag(stored->document))
    return std::nullopt;
  return stored;
}

std::optional<LibraryStore::ListHead> LibraryStore::listHead(const ListKey& key) {
  const std::lock_guard guard(state_->lock);
  ListHead head;
  std::optional<StoredList> stored = readList(state_->db, key, false, &head.size);
  // The digest cannot be checked here, as the document is not loaded; a size of 0 is refused just
  // as list() refuses an empty document.
  if (!stored || stored->etag.empty() || head.size == 0) return std::nullopt;
  head.list = std::move(*stored);
  return head;
}

bool LibraryStore::save(const ScanRecord& record) {
  const std::lock_guard guard(state_->lock);
  sqlite3* db = state_->db;
  // Taking the write lock here makes another process's lock show before any row is touched. When
  // it fails, `ok` stays false, the steps below are skipped and control reaches the ROLLBACK.
  bool ok = run(db, "BEGIN IMMEDIATE");
  {
    Statement remove(db, "DELETE FROM probes WHERE path = ?1");
    for (const std::string& path : record.gone) {
      if (!ok || !remove) break;
      remove.bindBlob(1, path);
      ok = sqlite3_step(remove.handle) == SQLITE_DONE;
      // A statement that has been stepped must be reset before it can be bound again for the next
      // path.
      sqlite3_reset(remove.handle);
    }
    Statement write(db,
                    "INSERT OR REPLACE INTO probes(path, device, inode, size, modified_ns, tool,"
                    " result) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const auto& [path, stored] : record.probed) {
      if (!ok || !write || !stored.probe) break;
      const std::string result = encodeProbe(*stored.probe);
      write.bindBlob(1, path);
      write.bindInt(2, static_cast<std::int64_t>(stored.file.device));
      write.bindInt(3, static_cast<std::int64_t>(stored.file.inode));
      write.bindInt(4, stored.file.size);
      write.bindInt(5, stored.file.modifiedNs);
      write.bindBlob(6, stored.tool);
      write.bindBlob(7, result);
      ok = sqlite3_step(write.handle) == SQLITE_DONE;
      sqlite3_reset(write.handle);
    }
    if (ok && record.list != nullptr) {
      // The same folder and tool may keep two rows, so saving a limited list leaves the one with
      // `whole` set in place.
      Statement others(db, "DELETE FROM lists WHERE folder != ?1 OR tool != ?2");
      ok = static_cast<bool>(others);
      if (ok) {
        others.bindBlob(1, record.key.folder);
        others.bindBlob(2, record.key.tool);
        ok = sqlite3_step(others.handle) == SQLITE_DONE;
      }
      Statement list(db,
                     "INSERT OR REPLACE INTO lists(folder, whole, tool, etag, folders_left_out,"
                     " unreadable_names, document) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      if (ok && list) {
        list.bindBlob(1, record.key.folder);
        list.bindInt(2, record.key.whole ? 1 : 0);
        list.bindBlob(3, record.key.tool);
        list.bindBlob(4, record.list->etag);
        list.bindInt(5, static_cast<std::int64_t>(record.list->foldersLeftOut));
        list.bindInt(6, static_cast<std::int64_t>(record.list->unreadableNames));
        list.bindBlob(7, record.list->document);
        ok = sqlite3_step(list.handle) == SQLITE_DONE;
      } else {
        ok = false;
      }
    }
  }
  ok = ok && run(db, "COMMIT");
  if (ok) {
    state_->writeFailureSaid = false;
    return true;
  }
  // The message is copied before the ROLLBACK, which would replace it with its own outcome.
  const std::string why = sqlite3_errmsg(db);
  run(db, "ROLLBACK");
  if (!state_->writeFailureSaid && !state_->path.empty()) {
    state_->writeFailureSaid = true;
    log::warn(kCatalogueLog, "the library store " + state_->path +
                                          " could not be written (" + why +
                                          "); the next launch probes the changes again");
  }
  return false;
}

// Its results are stored in probe rows and list tags, so changing a constant or a step makes what
// is already on disk fail its check. The length goes into the starting value, and the bytes are
// taken eight at a time with the rest singly: 20 bytes make two words and four single steps.
std::uint64_t contentDigest(std::string_view bytes) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t digest = 0xCBF29CE484222325ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    // Copied with memcpy because the bytes need not be aligned for a 64-bit read; the word is in
    // the machine's own byte order.
    std::memcpy(&word, bytes.data() + i, 8);
    digest = (digest ^ word) * kMultiplier;
    digest ^= digest >> 29;
  }
  for (; i < bytes.size(); ++i) {
    digest = (digest ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
  }
  digest ^= digest >> 32;
  return digest * kMultiplier;
}

// The layout is 8 bytes of digest, 1 artwork flag, a 4-byte tag count, then each key and value
// behind its 4-byte length. One tag "a" = "b" gives 8 + 1 + 4 + 5 + 5 = 23 bytes. The digest
// covers everything after itself.
std::string encodeProbe(const Probe& probe) {
  std::string body;
  body += probe.hasArtwork ? '\1' : '\0';
  putNumber(body, static_cast<std::uint32_t>(probe.tags.size()));
  for (const auto& [key, value] : probe.tags) {
    putNumber(body, static_cast<std::uint32_t>(key.size()));
    body += key;
    putNumber(body, static_cast<std::uint32_t>(value.size()));
    body += value;
  }
  std::string bytes(8, '\0');
  const std::uint64_t digest = contentDigest(body);
  std::memcpy(bytes.data(), &digest, 8);
  return bytes + body;
}

std::optional<Probe> decodeProbe(std::string_view bytes) {
  // 13 is the size of a probe without tags, 8 + 1 + 4, so the flag byte read below is sure to
  // exist.
  if (bytes.size() < 13) return std::nullopt;
  std::uint64_t digest;
  std::memcpy(&digest, bytes.data(), 8);
  std::string_view body = bytes.substr(8);
  if (digest != contentDigest(body)) return std::nullopt;
  Probe probe;
  if (body[0] != '\0' && body[0] != '\1') return std::nullopt;
  probe.hasArtwork = body[0] == '\1';
  body.remove_prefix(1);
  const auto count = takeNumber(body);
  if (!count) return std::nullopt;
  // Nothing is reserved from the count, so one that is too large just ends at the first text that
  // cannot be read.
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto key = takeText(body);
    auto value = key ? takeText(body) : std::nullopt;
    if (!value) return std::nullopt;
    probe.tags.insert_or_assign(std::move(*key), std::move(*value));
  }
  // Bytes left over mean that the count and the contents disagree, so the result is refused as a
  // whole.
  if (!body.empty()) return std::nullopt;
  return probe;
}

// An empty document also gets a full 16-digit tag, which is why list() tests for emptiness
// separately.
std::string listTag(std::string_view document) { return digestText(contentDigest(document)); }

}  // namespace quorvel
