/*
 * Exercises a library scan from files on disk to the JSON document, and two helpers for parallel
 * work. The scan tests typically write small files into a temporary folder, pass a prober that
 * supplies the tags, or null to go by the names alone, and check the tracks that come out. They
 * cover the catalogue's order, the merging of tags, duplicates, covers and retries after a
 * shortage. The last tests check the slots that hold probe results by index and the loop that
 * shares indexes among threads.
 */
#include "catalogue/scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "catalogue/folder_reading.h"
#include "catalogue/parallel_for.h"
#include "support/catalogue_reading.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using test::TempDir;
using test::writeFile;
using test::scanCatalogue;

std::vector<std::string> idsOf(const std::vector<nlohmann::json>& tracks) {
  std::vector<std::string> ids;
  for (const nlohmann::json& track : tracks) ids.push_back(track.at("id").get<std::string>());
  return ids;
}

// A prober that answers from a table by path, counts its calls and finishes
// later the earlier a path sorts, so results come back out of order.
struct FakeProber {
  std::map<std::string, Probe> answers;
  std::map<std::string, int> calls;
  std::mutex lock;

  // The returned function keeps a pointer to this object, so the object has to outlive the scan
  // that calls it. Paths without an answer get an empty probe.
  TagProber prober() {
    return [this](const std::string& path) {
      {
        // Guards only the count, so that the sleeps overlap. The answers are read without the lock
        // and must be complete before the scan starts.
        const std::lock_guard<std::mutex> guard(lock);
        ++calls[path];
      }
      // Names that sort first wait longest.
      const unsigned char initial = static_cast<unsigned char>(path[path.rfind('/') + 1]);
      // Among small letters, a waits (128 - 97) * 3 = 93 ms and z 18 ms. The remainder by 40 caps
      // the wait at 117 ms, so the order does not hold between initials far apart.
      const auto delay = std::chrono::milliseconds((128 - initial % 128) % 40 * 3);
      std::this_thread::sleep_for(delay);
      const auto found = answers.find(path);
      return found == answers.end() ? Probe{} : found->second;
    };
  }
};

TEST(Scan, EmptyLibraryGivesTheThreeKeyDocument) {
  TempDir root;
  // The temporary FakeProber lives until the end of this full expression, and so through the whole
  // scan.
  const nlohmann::json document =
      nlohmann::json::parse(cataloguePayload(root / "missing", FakeProber().prober()));
  EXPECT_EQ(document,
            nlohmann::json::parse(R"({"source":"local-simulation","count":0,"tracks":[]})"));
  EXPECT_TRUE(document.at("count").is_number_integer());
}

TEST(Scan, CatalogueOrderIsNumericAndBlindToCaseAndWidth) {
  TempDir root;
  for (const char* id :
       {"b.mp3", "A.mp3", "Act/Album/10 Outro.mp3", "Act/Album/2 Intro.mp3", "c.mp3",
        "\xEF\xBD\x82"
        "2.mp3" /* full-width b */,
        "X.mp3", "x.mp3"}) {
    writeFile(root / id, "");
  }
  const std::vector<std::string> ids = idsOf(scanCatalogue(root.path(), nullptr));
  ASSERT_EQ(ids.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3),
            (std::vector<std::string>{"A.mp3", "Act/Album/2 Intro.mp3", "Act/Album/10 Outro.mp3"}));
  // The full-width b sorts with the plain one (b2 after b), before c.
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 3, ids.begin() + 6),
            (std::vector<std::string>{"b.mp3",
                                      "\xEF\xBD\x82"
                                      "2.mp3",
                                      "c.mp3"}));
  // Ids that differ only in case still get a definite order.
  EXPECT_EQ(std::set<std::string>(ids.begin() + 6, ids.end()),
            (std::set<std::string>{"X.mp3", "x.mp3"}));
  EXPECT_EQ(idsOf(scanCatalogue(root.path(), nullptr)), ids);
}

TEST(Scan, TagsReachTheirOwnEntryWhateverOrderProbesFinishIn) {
  TempDir root;
  FakeProber fake;
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string("Band/Record/") + c + ".flac");
  for (const std::string& id : names) {
    writeFile(root / id, "");
    fake.answers[root / id] = Probe{{{"title", "Title of " + id}}, false};
  }
  const std::vector<nlohmann::json> tracks = scanCatalogue(root.path(), fake.prober());
  ASSERT_EQ(tracks.size(), names.size());
  for (const nlohmann::json& track : tracks) {
    EXPECT_EQ(track.at("title"), "Title of " + track.at("id").get<std::string>());
  }
  ASSERT_EQ(fake.calls.size(), names.size());
  for (const auto& [path, count] : fake.calls) EXPECT_EQ(count, 1) << path;
}

TEST(Scan, ProbesMayRunTheNamePatternsOnEveryThreadAtOnce) {
  TempDir root;
  for (int i = 0; i < 200; ++i) {
    writeFile(root / ("Act " + std::to_string(i % 7) + "/Album [FLAC] (1999)/0" +
                      std::to_string(i % 10) + " - Song " + std::to_string(i) + ".flac"),
              "");
  }
  // The prober reads names the way the walk does, from many threads at once.
  const TagProber prober = [](const std::string& path) {
    // Cuts off the temporary root, so that the reading starts at the act's folder as it does for
    // an id.
    const FolderReading reading = folderReading(path.substr(path.rfind("/Act ") + 1));
    return Probe{{{"title", reading.title + " (probed)"}, {"album", reading.album + " [MP3]"}},
                 false};
  };
  const std::vector<nlohmann::json> tracks = scanCatalogue(root.path(), prober);
  ASSERT_EQ(tracks.size(), 200u);
  for (const nlohmann::json& track : tracks) {
    const std::string id = track.at("id");
    // The 8 is the 3 characters of the separator and the 5 of ".flac". An id of 42 characters with
    // the separator at 28 leaves 42 - 28 - 8 = 6 characters, as in "Song 0".
    const std::string song = id.substr(id.find(" - ") + 3, id.size() - id.find(" - ") - 8);
    EXPECT_EQ(track.at("title"), song + " (probed)") << id;
    // The tag said "Album [MP3]", so the note in brackets is removed from tags as well as from
    // folder names.
    EXPECT_EQ(track.at("album"), "Album") << id;
  }
}

TEST(Scan, TrackObjectsCarryTheElevenKeys) {
  TempDir root;
  writeFile(root / "Act Name/Album/01 Song.flac", "");
  const nlohmann::json document = nlohmann::json::parse(cataloguePayload(root.path(), nullptr));
  ASSERT_EQ(document.at("count"), 1);
  const nlohmann::json& track = document.at("tracks").at(0);
  // Comparing the whole object also catches a key too many. Unknown texts are empty strings while
  // sourceUrl is null, and the slashes of the path are encoded as %2F within the query.
  EXPECT_EQ(track, nlohmann::json::parse(R"({
      "id": "Act Name/Album/01 Song.flac", "title": "Song", "artist": "Act Name",
      "album": "Album", "albumArtist": "", "year": "", "cover": "",
      "url": "/api/simulation/media?path=Act%20Name%2FAlbum%2F01%20Song.flac",
      "qualityUrl": "/api/simulation/quality?path=Act%20Name%2FAlbum%2F01%20Song.flac",
      "source": "local-simulation", "sourceUrl": null})"));
}

TEST(Scan, YearStaysText) {
  CatalogueEntry entry;
  entry.id = "x.flac";
  entry.year = "1999";
  const nlohmann::json track = trackObject(entry);
  EXPECT_TRUE(track.at("year").is_string());
  EXPECT_EQ(track.size(), 11u);
}

TEST(Scan, MergesTagsBeforeDuplicatesAndFolderCoversLast) {
  TempDir root;
  FakeProber fake;
  // Different folder readings, the same tags: duplicates once merged.
  writeFile(root / "One/Song.flac", "");
  writeFile(root / "Two/Other.mp3", "");
  writeFile(root / "Two/front.png", "");
  writeFile(root / "Three/Art.ogg", "");
  const Probe same{{{"title", "Song"}, {"artist", "Band"}, {"album", "Record"}}, true};
  fake.answers[root / "One/Song.flac"] = same;
  fake.answers[root / "Two/Other.mp3"] = same;
  fake.answers[root / "Three/Art.ogg"] = Probe{{{"date", "2001-02-03"}}, true};
  fake.answers[root / "Two/front.png"] = Probe{{{"title", "never probed"}}, false};

  const nlohmann::json document =
      nlohmann::json::parse(cataloguePayload(root.path(), fake.prober()));
  ASSERT_EQ(document.at("count"), 2);
  ASSERT_EQ(document.at("tracks").size(), 2u);
  // The entry from One stays, with the address of its own embedded artwork. The picture front.png
  // lies in the folder of the entry that is dropped and does not reach this one.
  const nlohmann::json& one = document.at("tracks").at(0);
  EXPECT_EQ(one.at("id"), "One/Song.flac");
  EXPECT_EQ(one.at("cover"), "/api/simulation/cover?path=One%2FSong.flac");
  const nlohmann::json& three = document.at("tracks").at(1);
  EXPECT_EQ(three.at("id"), "Three/Art.ogg");
  EXPECT_EQ(three.at("year"), "2001");
  EXPECT_EQ(fake.calls.count(root / "Two/front.png"), 0u);
}

TEST(Scan, FolderPictureReplacesEmbeddedArtwork) {
  TempDir root;
  FakeProber fake;
  writeFile(root / "Album/1.mp3", "");
  writeFile(root / "Album/cover.jpg", "");
  // The file has artwork of its own, yet the cover points at the picture file, through the media
  // address instead of the cover address.
  fake.answers[root / "Album/1.mp3"] = Probe{{}, true};
  const std::vector<nlohmann::json> tracks = scanCatalogue(root.path(), fake.prober());
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].at("cover"), "/api/simulation/media?path=Album%2Fcover.jpg");
}

// One such name could cost the whole document, since nlohmann::json by default throws when it
// writes text that is not UTF-8. The picture with a bad name is passed over as well, which leaves
// the cover empty.
TEST(Scan, NamesThatAreNotUtf8DoNotSpoilTheDocument) {
  TempDir root;
  writeFile(root / "good.mp3", "");
  writeFile(root / "bad\xFF.mp3", "");
  writeFile(root / "cover\xFE.jpg", "");
  const nlohmann::json document = nlohmann::json::parse(cataloguePayload(root.path(), nullptr));
  ASSERT_EQ(document.at("count"), 1);
  EXPECT_EQ(document.at("tracks").at(0).at("id"), "good.mp3");
  EXPECT_EQ(document.at("tracks").at(0).at("cover"), "");
}

// Only this scan's own shortages count: a probe that could not start for
// want of descriptors makes the scan try again, and then give up; one that
// failed otherwise (a tool that timed out) leaves a scan that stands.
TEST(Scan, OnlyItsOwnShortagesKeepAScanFromStanding) {
  TempDir music;
  test::writeFile(music / "Act/Album/01 Song.mp3", "x");
  struct Case {
    const char* name;
    int shortTries;  // the first tries whose probe was short of resources
    bool stands;
    int tries;
  };
  for (const Case c : {Case{"no shortage", 0, true, 1}, Case{"a failed run", -1, true, 1},
                       Case{"short once", 1, true, 2}, Case{"short every time", 99, false, 3}}) {
    // There is one file, so each try probes once and this counts the tries. It is atomic because a
    // probe may run on another thread.
    std::atomic<int> tries{0};
    const TagProber probe = [&](const std::string&) {
      Probe failed;
      failed.failed = c.shortTries != 0;
      // fetch_add gives the number of earlier tries: with shortTries 1 the first try compares 0 <
      // 1 and is short, the second 1 < 1 and is not. With -1 no try is short, though the probe
      // still fails.
      failed.shortOfResources = tries.fetch_add(1) < c.shortTries;
      return failed;
    };
    const std::optional<LibraryScan> scan = completeLibraryScan({music.path(), false, probe, nullptr, ""});
    EXPECT_EQ(scan.has_value(), c.stands) << c.name;
    EXPECT_EQ(tries.load(), c.tries) << c.name;
    if (scan) {
      // A failed probe is not kept among the probed results, even when the scan itself stands.
      EXPECT_EQ(scan->probed.empty(), c.shortTries != 0) << c.name;
    }
  }
}

TEST(SlotBox, KeepsOneSlotPerIndex) {
  SlotBox box(3);
  // Slot 0 gets an empty probe and slot 1 nothing at all; the two must stay distinguishable.
  box.set(2, Probe{{{"title", "two"}}, true});
  box.set(0, Probe{});
  box.set(7, Probe{{{"title", "out of range"}}, false});  // ignored
  const std::vector<std::optional<Probe>> values = box.values();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(values[0].has_value());
  EXPECT_FALSE(values[1].has_value());
  ASSERT_TRUE(values[2].has_value());
  EXPECT_EQ(values[2]->tags.at("title"), "two");
  EXPECT_TRUE(values[2]->hasArtwork);
}

TEST(ParallelFor, RunsEveryIndexExactlyOnce) {
  // Covers no work, a single item, a few and many. Each index has its own counter, so one that
  // runs twice or is left out shows.
  for (std::size_t count : {0u, 1u, 3u, 1000u}) {
    std::vector<std::atomic<int>> hits(count);
    parallelFor(count, [&](std::size_t i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << count << ":" << i;
  }
}

TEST(ParallelFor, UsesSeveralThreadsAndTheCallingOne) {
  std::mutex lock;
  std::condition_variable callerArrived;
  std::set<std::thread::id> threads;
  const std::thread::id caller = std::this_thread::get_id();
  // Each item takes a little while, so that every thread gets a share, and a
  // helper holds its item until the calling thread has taken one (there are
  // more items than helpers, so one is left for it): where starting threads
  // is slow, the helpers would otherwise share out every item before the
  // calling thread asks for work.
  parallelFor(64, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::unique_lock<std::mutex> guard(lock);
    threads.insert(std::this_thread::get_id());
    if (std::this_thread::get_id() == caller) {
      callerArrived.notify_all();
    } else {
      // Waiting releases the lock, without which the calling thread could not enter its id. The
      // time limit turns a missing caller into a failed test rather than a hang.
      callerArrived.wait_for(guard, std::chrono::seconds(10),
                             [&] { return threads.contains(caller); });
    }
  });
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
  // With one hardware thread there may be no helper at all, so none is asked for.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(threads.size(), 1u);
  }
}

}  // namespace
}  // namespace quorvel
