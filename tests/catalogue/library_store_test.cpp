/*
 * Checks that the store on disk saves probing work without changing what a scan gives. Most tests
 * fill a store through scanWith, alter the music or the database, then open the store again and
 * compare document and probe count with what is expected. Tags come from the files' bytes, so a
 * stale result shows up in the document. Other tests spoil or lock the database to see the scan
 * carry on, and the last one checks the encoding of a single probe.
 */
#include "catalogue/library_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "catalogue/scan.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Reads the "tag" of a file from its bytes, so a file replaced by another
// of the same size reads differently; counts its calls.
struct ContentProber {
  // Atomic, so the count stays right if a scan probes from several threads.
  std::atomic<int> calls{0};
  TagProber prober() {
    // The function holds a pointer to this object, which must therefore outlive the scan that uses
    // it.
    return [this](const std::string& path) {
      ++calls;
      Probe probe;
      probe.tags["title"] = "T:" + readFile(path);
      probe.tags["artist"] = "Act";
      return probe;
    };
  }
};

// One full round: read the stored probes, scan with them, then save the new probes, the files that
// are gone and the list. The scan gets only a pointer to the stored probes, so they are kept in a
// local until it is done.
LibraryScan scanWith(const std::string& root, LibraryStore& store, ContentProber& prober,
                     const std::string& tool = "ffprobe-1", bool whole = false) {
  const StoredProbes known = store.probes();
  LibraryScan scan = scanLibrary({root, whole, prober.prober(), &known, tool});
  store.save({{root, whole, tool}, scan.probed, scan.gone, &scan.list});
  return scan;
}

void setModified(const std::string& path, long seconds) {
  // Access and modification time are both set to a whole second, so tests can give two files equal
  // times.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// One change to the library between two scans, the tool name the second scan runs under, and how
// many files that scan may probe.
struct Change {
  const char* name;
  std::function<void(const std::string& root)> apply;
  std::string tool;
  int probesExpected;
};

class StoredScan : public ::testing::TestWithParam<Change> {};

// After each change, a scan from the store gives the very bytes of a scan
// from nothing, and probes only what the change touched.
TEST_P(StoredScan, GivesTheBytesOfAFreshScanProbingOnlyWhatChanged) {
  TempDir dir;
  const std::string root = dir / "music";
  writeFile(root + "/Act/Album/01 One.mp3", "one");
  writeFile(root + "/Act/Album/02 Two.mp3", "two");
  writeFile(root + "/Act/Other/03 Three.flac", "three");
  // Fixed times let a later change put the same time back, leaving another property to give it
  // away.
  for (const char* name : {"Act/Album/01 One.mp3", "Act/Album/02 Two.mp3", "Act/Other/03 Three.flac"})
    setModified(root + "/" + name, 1'000'000);
  auto store = LibraryStore::open(dir / "cache");
  ASSERT_TRUE(store->kept());
  ContentProber first;
  scanWith(root, *store, first);
  EXPECT_EQ(first.calls, 3);

  GetParam().apply(root);
  ContentProber warm;
  const LibraryScan stored =
      scanWith(root, *LibraryStore::open(dir / "cache"), warm, GetParam().tool);
  ContentProber cold;
  // Without stored probes everything is read afresh. The tool is named "any" here, so the equal
  // documents also show that its name does not reach them.
  const LibraryScan fresh = scanLibrary({root, false, cold.prober(), nullptr, "any"});
  EXPECT_EQ(stored.list.document, fresh.list.document);
  EXPECT_EQ(stored.list.etag, fresh.list.etag);
  EXPECT_EQ(warm.calls, GetParam().probesExpected);
  // What the store holds now serves the next scan without a probe.
  ContentProber again;
  scanWith(root, *LibraryStore::open(dir / "cache"), again, GetParam().tool);
  EXPECT_EQ(again.calls, 0);
  // As many probes as tracks: a removed file, or the old name of a renamed one, leaves no entry
  // behind.
  EXPECT_EQ(LibraryStore::open(dir / "cache")->probes().size(), fresh.tracks.size());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StoredScan,
    ::testing::Values(
        Change{"nothing", [](const std::string&) {}, "ffprobe-1", 0},
        Change{"touched",
               [](const std::string& root) { setModified(root + "/Act/Album/01 One.mp3", 2'000'000); },
               "ffprobe-1", 1},
        Change{"grown",
               [](const std::string& root) {
                 // The size goes from 3 to 12 bytes, and the time is then put back so that it
                 // cannot reveal the change.
                 writeFile(root + "/Act/Album/02 Two.mp3", "two and more");
                 setModified(root + "/Act/Album/02 Two.mp3", 1'000'000);
               },
               "ffprobe-1", 1},
        Change{"replaced by another file of the same size",
               [](const std::string& root) {
                 // Same size, same time: only the inode tells it apart.
                 writeFile(root + "/new", "ONE");
                 setModified(root + "/new", 1'000'000);
                 // Renaming over the old file brings in the new inode; writing into the old file
                 // would have kept its inode.
                 fs::rename(root + "/new", root + "/Act/Album/01 One.mp3");
               },
               "ffprobe-1", 1},
        Change{"renamed",
               [](const std::string& root) {
                 // Inode, size and time stay as they were, but the path is new, so one probe is
                 // expected.
                 fs::rename(root + "/Act/Other/03 Three.flac", root + "/Act/Other/04 Four.flac");
               },
               "ffprobe-1", 1},
        Change{"removed",
               [](const std::string& root) { fs::remove(root + "/Act/Album/02 Two.mp3"); },
               "ffprobe-1", 0},
        Change{"added", [](const std::string& root) { writeFile(root + "/Act/Album/05 Five.mp3", "5"); },
               "ffprobe-1", 1},
        Change{"another ffprobe", [](const std::string&) {}, "ffprobe-2", 3}),
    [](const ::testing::TestParamInfo<Change>& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so "another ffprobe"
      // becomes "another_ffprobe".
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(LibraryStore, KeepsTheListOfAFolderAndToolUntilItsBytesAreChanged) {
  TempDir dir;
  writeFile(dir / "music/a.mp3", "a");
  ContentProber prober;
  const LibraryScan scan = scanWith(dir / "music", *LibraryStore::open(dir / "cache"), prober);
  auto store = LibraryStore::open(dir / "cache");
  // Folder, whole flag and tool must all match. The three requests after this one each differ in
  // one of them and get nothing.
  const auto kept = store->list({dir / "music", false, "ffprobe-1"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->document, scan.list.document);
  EXPECT_FALSE(store->list({dir / "music", true, "ffprobe-1"}));
  EXPECT_FALSE(store->list({dir / "music", false, "ffprobe-2"}));
  EXPECT_FALSE(store->list({dir / "other", false, "ffprobe-1"}));
  // A document changed on the disk no longer matches its tag and is not answered.
  {
    // The lock is held while the raw connection is used, and the block releases it before the
    // store is asked again.
    const auto lock = store->lock();
    ASSERT_EQ(sqlite3_exec(store->database(),
                           "UPDATE lists SET document = CAST('{\"count\":9}' AS BLOB)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  EXPECT_FALSE(store->list({dir / "music", false, "ffprobe-1"}));
}

TEST(LibraryStore, AResultWhoseBytesDoNotCheckOutIsProbedAgain) {
  TempDir dir;
  writeFile(dir / "music/a.mp3", "a");
  ContentProber first;
  const LibraryScan before = scanWith(dir / "music", *LibraryStore::open(dir / "cache"), first);
  {
    // The block closes this store before the next scan opens its own, which then meets the garbage
    // on disk.
    auto store = LibraryStore::open(dir / "cache");
    const auto lock = store->lock();
    ASSERT_EQ(sqlite3_exec(store->database(),
                           "UPDATE probes SET result = CAST('garbage-garbage' AS BLOB)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  ContentProber again;
  const LibraryScan after = scanWith(dir / "music", *LibraryStore::open(dir / "cache"), again);
  // The damaged result costs one new probe and does not fail the scan or lose the track.
  EXPECT_EQ(again.calls, 1);
  EXPECT_EQ(after.list.document, before.list.document);
}

// Each store that cannot be used is said once, and the scan still gives the
// library; a damaged or newer one is made again.
TEST(LibraryStore, DamagedNewerLockedAndUnwritableStoresAreSaidOnceAndTheScanStillWorks) {
  TempDir dir;
  writeFile(dir / "music/a.mp3", "a");
  ContentProber reference;
  // Scanned without a store, this is the document each spoiled store must still lead to.
  const std::string expected =
      scanLibrary({dir / "music", false, reference.prober(), nullptr, ""}).list.document;

  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> spoil;
    // Whether the store should be usable once opened: true where the file can be made again, false
    // where nothing can be written.
    bool keptAfter;
  };
  const Case cases[] = {
      {"damaged",
       [](const std::string& folder) {
         fs::create_directories(folder);
         // Two pages' worth of the letter x, which lack the header of an SQLite database.
         writeFile(folder + "/library.sqlite", std::string(8192, 'x'));
       },
       true},
      {"newer",
       [](const std::string& folder) {
         fs::create_directories(folder);
         sqlite3* db = nullptr;
         sqlite3_open((folder + "/library.sqlite").c_str(), &db);
         // Setting the version writes a valid database, so only its number tells it from one the
         // store can use.
         sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       true},
      {"unwritable folder",
       [](const std::string& folder) {
         fs::create_directories(folder);
         // The folder can be listed and entered, but no file can be created in it.
         chmod(folder.c_str(), 0500);
       },
       false},
  };
  for (const Case& c : cases) {
    const std::string folder = dir / (std::string("cache-") + c.name);
    c.spoil(folder);
    if (c.keptAfter == false && geteuid() == 0) continue;  // root writes anyway
    std::unique_ptr<LibraryStore> store;
    const std::string said = test::standardErrorOf([&] { store = LibraryStore::open(folder); });
    // A log message ends in one line break, so counting them counts the messages.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    EXPECT_NE(said.find("library store"), std::string::npos) << c.name;
    EXPECT_EQ(store->kept(), c.keptAfter) << c.name;
    ContentProber prober;
    EXPECT_EQ(scanWith(dir / "music", *store, prober).list.document, expected) << c.name;
    // Write permission is given back so that removing the folder's contents cannot be refused.
    chmod(folder.c_str(), 0700);
  }
}

TEST(LibraryStore, AStoreHeldByAnotherProcessIsLeftAloneAndTheScanRunsWithout) {
  TempDir dir;
  writeFile(dir / "music/a.mp3", "a");
  ContentProber first;
  // This first scan fills the store, which is closed again before the other connection takes its
  // lock.
  scanWith(dir / "music", *LibraryStore::open(dir / "cache"), first);
  // Another connection holds the write lock for the whole test.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "cache/library.sqlite").c_str(), &other), SQLITE_OK);
  // An exclusive transaction keeps other connections from writing, and outside WAL mode from
  // reading too.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::unique_ptr<LibraryStore> store;
  const std::string said =
      test::standardErrorOf([&] { store = LibraryStore::open(dir / "cache"); });
  EXPECT_NE(said.find("another process holds it"), std::string::npos) << said;
  ContentProber again;
  const LibraryScan scan = scanWith(dir / "music", *store, again);
  // The stored probe cannot be reached, so the one file is probed again although nothing about it
  // changed.
  EXPECT_EQ(again.calls, 1);
  EXPECT_EQ(nlohmann::json::parse(scan.list.document).value("count", 0), 1);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Once let go, the store is used again, with what it held before.
  ContentProber later;
  scanWith(dir / "music", *LibraryStore::open(dir / "cache"), later);
  // No probe is needed, so the locked store was neither emptied nor made again in the meantime.
  EXPECT_EQ(later.calls, 0);
}

TEST(ProbeEncoding, RoundTripsAndRefusesAnyChangedByte) {
  Probe probe;
  probe.hasArtwork = true;
  // Awkward values on purpose: a NUL inside a title, bytes that are not UTF-8, and an empty name
  // with an empty value. The encoding must not stop at a NUL or expect valid text.
  probe.tags = {{"title", std::string("a\0b", 3)}, {"artist", "\xFF\xFE"}, {"", ""}};
  const std::string bytes = encodeProbe(probe);
  const auto back = decodeProbe(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tags, probe.tags);
  EXPECT_TRUE(back->hasArtwork);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    // Flipping the lowest bit is the smallest change a byte can have, and it is tried at each
    // position in turn.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(decodeProbe(changed)) << "byte " << i;
  }
  // A result cut short by one byte is refused, and so is an empty one, which does not pass for a
  // probe without tags.
  EXPECT_FALSE(decodeProbe(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(decodeProbe(""));
}

}  // namespace
}  // namespace quorvel
