// The facts store as a table of the library's SQLite store.

#include <sqlite3.h>

#include <atomic>

#include "base/log.h"
#include "catalogue/file_facts.h"
#include "catalogue/library_store.h"
#include "catalogue/log_domain.h"
#include "catalogue/sqlite_statement.h"

namespace quorvel {
namespace {

// Keyed as the store's probes are: the path's bytes, and the file's identity
// the duration belongs to.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS track_facts("
    " path BLOB PRIMARY KEY, first_seen INTEGER NOT NULL,"
    " device INTEGER, inode INTEGER, size INTEGER, modified_ns INTEGER,"
    " probed INTEGER NOT NULL DEFAULT 0, duration REAL) WITHOUT ROWID";

// One Table serves both functions that storedFacts hands out, so they share the schema flag and a
// single failure message between them.
struct Table {
  std::shared_ptr<LibraryStore> store;
  std::atomic<bool> failureSaid{false};
  bool ready = false;  // the schema made, under the store's lock

  void sayFailure(const char* step) {
    // exchange returns the earlier value, so only the first failure, from either function, is
    // logged.
    if (failureSaid.exchange(true)) return;
    log::warn(kCatalogueLog, std::string("the durations and first-seen dates could not be ") +
                                          step + " in the library store: " +
                                          sqlite3_errmsg(store->database()));
  }
  // Under the store's lock.
  bool made() {
    // A failed attempt leaves ready false, so the next call tries the schema again.
    if (!ready) ready = run(store->database(), kSchema);
    return ready;
  }
};

// Expects the column order of recall's SELECT. A null device marks a row that recall added with
// only a path and a date; the other three need no such check because keep writes all four
// together. The casts undo those in bindIdentity, so values above the signed range still compare
// equal.
bool sameIdentity(const Statement& row, const FileIdentity& file) {
  return sqlite3_column_type(row.handle, 1) != SQLITE_NULL &&
         static_cast<std::uint64_t>(row.integer(1)) == file.device &&
         static_cast<std::uint64_t>(row.integer(2)) == file.inode && row.integer(3) == file.size &&
         row.integer(4) == file.modifiedNs;
}

// Fills four parameters in a row: keep passes 2, which takes ?2 to ?5 and leaves ?6 for the
// duration.
void bindIdentity(Statement& statement, int first, const FileIdentity& file) {
  statement.bindInt(first, static_cast<std::int64_t>(file.device));
  statement.bindInt(first + 1, static_cast<std::int64_t>(file.inode));
  statement.bindInt(first + 2, file.size);
  statement.bindInt(first + 3, file.modifiedNs);
}

std::vector<FileFacts> recall(Table& table, const std::vector<TrackFile>& files, std::int64_t now) {
  std::vector<FileFacts> answer(files.size());
  // Set before the store is touched, so files not reached after a failure still have a usable
  // date.
  for (FileFacts& facts : answer) facts.firstSeen = now;
  const auto guard = table.store->lock();
  sqlite3* db = table.store->database();
  // The loop may insert after reading, so the write lock is taken at the start instead of being
  // asked for midway.
  bool ok = table.made() && run(db, "BEGIN IMMEDIATE");
  {
    // The inner block ends both statements' lifetimes before COMMIT or ROLLBACK runs.
    Statement read(db,
                   "SELECT first_seen, device, inode, size, modified_ns, probed, duration"
                   " FROM track_facts WHERE path = ?1");
    Statement add(db, "INSERT INTO track_facts(path, first_seen) VALUES(?1, ?2)");
    ok = ok && read && add;
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
      read.bindBlob(1, files[i].path);
      const int step = sqlite3_step(read.handle);
      if (step == SQLITE_ROW) {
        answer[i].firstSeen = read.integer(0);
        // A changed file keeps the date just read but reports no duration, which tells the caller
        // to probe it again.
        if (read.integer(5) != 0 && sameIdentity(read, files[i].identity)) {
          answer[i].durationProbed = true;
          if (sqlite3_column_type(read.handle, 6) != SQLITE_NULL) {
            answer[i].duration = sqlite3_column_double(read.handle, 6);
          }
        }
      } else if (step == SQLITE_DONE) {
        // A path listed twice finds this new row on its second turn, within the same transaction,
        // and gets the same date.
        add.bindBlob(1, files[i].path);
        add.bindInt(2, now);
        ok = sqlite3_step(add.handle) == SQLITE_DONE;
        sqlite3_reset(add.handle);
      } else {
        ok = false;
      }
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      sqlite3_reset(read.handle);
    }
  }
  ok = ok && run(db, "COMMIT");
  if (!ok) {
    run(db, "ROLLBACK");
    table.sayFailure("read");
  }
  return answer;
}

void keep(Table& table, const std::vector<std::pair<TrackFile, std::optional<double>>>& probed) {
  const auto guard = table.store->lock();
  sqlite3* db = table.store->database();
  bool ok = table.made() && run(db, "BEGIN IMMEDIATE");
  {
    // first_seen is absent from the update part, so an existing row keeps its date; the current
    // time is used only for a path without a row.
    Statement write(db,
                    "INSERT INTO track_facts(path, first_seen, device, inode, size, modified_ns,"
                    " probed, duration) VALUES(?1, strftime('%s', 'now'), ?2, ?3, ?4, ?5, 1, ?6)"
                    " ON CONFLICT(path) DO UPDATE SET device = ?2, inode = ?3, size = ?4,"
                    " modified_ns = ?5, probed = 1, duration = ?6");
    ok = ok && write;
    for (const auto& [file, duration] : probed) {
      if (!ok) break;
      write.bindBlob(1, file.path);
      bindIdentity(write, 2, file.identity);
      if (duration) {
        sqlite3_bind_double(write.handle, 6, *duration);
      } else {
        // Bindings survive a reset, so without an explicit null a file with no duration would take
        // over the previous file's.
        sqlite3_bind_null(write.handle, 6);
      }
      ok = sqlite3_step(write.handle) == SQLITE_DONE;
      sqlite3_reset(write.handle);
    }
  }
  // The batch is kept whole or not at all: one failed row undoes those written before it.
  ok = ok && run(db, "COMMIT");
  if (!ok) {
    run(db, "ROLLBACK");
    table.sayFailure("kept");
  }
}

}  // namespace

FactsStore storedFacts(std::shared_ptr<LibraryStore> store) {
  // Both lambdas hold the shared pointer, so the table and its store live as long as either
  // function does.
  auto table = std::make_shared<Table>();
  table->store = std::move(store);
  FactsStore facts;
  facts.recall = [table](const std::vector<TrackFile>& files, std::int64_t now) {
    return recall(*table, files, now);
  };
  facts.keepDurations = [table](const auto& probed) { keep(*table, probed); };
  return facts;
}

}  // namespace quorvel
