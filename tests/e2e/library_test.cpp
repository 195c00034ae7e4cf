// The library as the running player keeps it: between launches, while the
// folder changes, whole on request, and with the names it cannot list.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::HeadlessServer;
using test::HttpResponse;
using test::Site;

class Library : public ::testing::Test {
 protected:
  // An ffprobe whose title is the file's bytes; it counts its tag probes.
  void SetUp() override {
    test::writeScript(site.dir / "bin/ffprobe",
                      "for a; do f=$a; done\n"
                      "case \"$*\" in *format_tags*) echo run >> '" + site.dir / "runs" + "';;\n"
                      "*) printf '{\"format\":{\"duration\":\"1.5\"}}'; exit 0;; esac\n"
                      "printf '{\"format\":{\"tags\":{\"title\":\"%s\"}}}' \"$(cat \"$f\")\"");
  }

  std::unique_ptr<HeadlessServer> launch(
      const std::map<std::string, std::optional<std::string>>& more = {}) {
    auto environment = site.environment();
    environment["PATH"] = site.dir / "bin" + ":/usr/bin:/bin";
    environment["QUORVEL_TOOLS"] = "path";
    for (const auto& [name, value] : more) environment[name] = value;
    auto server = std::make_unique<HeadlessServer>(environment);
    EXPECT_TRUE(server->started()) << server->standardError();
    return server;
  }

  int probes() const {
    const std::string runs = fs::exists(site.dir / "runs") ? test::readFile(site.dir / "runs") : "";
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }

  HttpResponse tracks(const HeadlessServer& server, const std::string& query = "") {
    return test::request(server.port(), "GET", "/api/simulation/tracks" + query);
  }

  // The list's tag once it is no longer `etag` (or the wait's own answer after its limit).
  std::string nextTag(const HeadlessServer& server, const std::string& etag) {
    const HttpResponse changed =
        test::request(server.port(), "GET", "/api/simulation/tracks/changes?etag=" + etag);
    EXPECT_EQ(changed.status, 200) << changed.raw;
    return nlohmann::json::parse(changed.body).value("etag", "");
  }

  static std::string tagOf(const HttpResponse& answer) {
    std::string etag = answer.header("ETag").value_or("");
    etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
    return etag;
  }

  Site site;
};

TEST_F(Library, ASecondLaunchAnswersTheStoredListAndThenFindsWhatChangedMeanwhile) {
  test::writeFile(site.music + "/Act/Album/01 One.mp3", "one");
  test::writeFile(site.music + "/Act/Album/02 Two.mp3", "two");
  std::string first;
  {
    auto server = launch();
    const HttpResponse answer = tracks(*server);
    ASSERT_EQ(answer.status, 200);
    first = answer.body;
    EXPECT_EQ(probes(), 2);
    EXPECT_EQ(server->stop(), 0);
  }
  EXPECT_TRUE(fs::exists(site.home + "/.cache/quorvel-player/library.sqlite"));
  {
    auto server = launch();
    const HttpResponse answer = tracks(*server);
    EXPECT_EQ(answer.body, first);
    // The folder is checked behind the answer; nothing changed, nothing is probed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(tracks(*server).body, first);
    EXPECT_EQ(probes(), 2);
    EXPECT_EQ(server->stop(), 0);
  }
  // Changed while the player was not running: the stored list comes first,
  // then the check makes the new one, probing the changed file alone.
  test::writeFile(site.music + "/Act/Album/02 Two.mp3", "two, longer");
  auto server = launch();
  const HttpResponse stored = tracks(*server);
  EXPECT_EQ(stored.body, first);
  const std::string fresh = nextTag(*server, tagOf(stored));
  EXPECT_NE(fresh, tagOf(stored));
  const HttpResponse changed = tracks(*server);
  EXPECT_EQ(tagOf(changed), fresh);
  EXPECT_NE(changed.body.find("two, longer"), std::string::npos) << changed.body;
  EXPECT_EQ(probes(), 3);
}

TEST_F(Library, AListFileBesideTheStoreIsAnsweredOnlyWhileItHoldsTheStoredList) {
  test::writeFile(site.music + "/Act/Album/01 One.mp3", "one");
  const std::string kept = site.home + "/.cache/quorvel-player/tracks.json";
  std::string first;
  {
    auto server = launch();
    first = tracks(*server).body;
    EXPECT_EQ(server->stop(), 0);
  }
  ASSERT_EQ(test::readFile(kept), first);
  // Cut short, another list, changed in place, gone: each launch answers the
  // stored list and probes nothing.
  const std::string otherList = std::string(first).replace(first.find("one"), 3, "two");
  for (const std::optional<std::string>& bytes :
       {std::optional<std::string>(first.substr(0, first.size() / 2)),
        std::optional<std::string>(otherList), std::optional<std::string>(),
        std::optional<std::string>("")}) {
    if (bytes) {
      test::writeFile(kept, *bytes);
    } else {
      fs::remove(kept);
    }
    auto server = launch();
    EXPECT_EQ(tracks(*server).body, first);
    EXPECT_EQ(server->stop(), 0);
    EXPECT_EQ(probes(), 1);
    // Written again from the store for the next launch.
    EXPECT_EQ(test::readFile(kept), first);
  }
}

TEST_F(Library, AnAlbumCopiedInWhileRunningBecomesANewListProbingOnlyItsFiles) {
  test::writeFile(site.music + "/Act/Album/01 One.mp3", "one");
  auto server = launch();
  const HttpResponse before = tracks(*server);
  ASSERT_EQ(before.status, 200);
  // Asked again with its tag, the unchanged list is not sent again.
  const HttpResponse same = test::request(server->port(), "GET", "/api/simulation/tracks",
                                          {"If-None-Match: \"" + tagOf(before) + "\""});
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());

  const auto copied = std::chrono::steady_clock::now();
  for (int i = 1; i <= 12; ++i) {
    test::writeFile(site.music + "/Other/New Album/" + std::to_string(i) + " Song.flac",
                    "new " + std::to_string(i));
  }
  const std::string fresh = nextTag(*server, tagOf(before));
  EXPECT_LT(std::chrono::steady_clock::now() - copied, std::chrono::seconds(10));
  const HttpResponse after = tracks(*server);
  EXPECT_EQ(tagOf(after), fresh);
  EXPECT_EQ(nlohmann::json::parse(after.body).value("count", 0), 13);
  EXPECT_EQ(probes(), 13);

  fs::remove_all(site.music + "/Other");
  nextTag(*server, fresh);
  EXPECT_EQ(tracks(*server).body, before.body);
  EXPECT_EQ(probes(), 13);
}

TEST_F(Library, TheWholeLibraryOnRequestAndWhatEachListLeftOut) {
  for (int i = 0; i < 1500; ++i) test::writeFile(site.music + "/a/" + std::to_string(i) + ".mp3", "");
  test::writeFile(site.music + "/b/x.mp3", "");
  test::writeFile(site.music + "/c/y.mp3", "");
  test::writeFile(site.music + "/c/bad\xFF.mp3", "");
  // A tool that finds no tags: the names alone make the list, quickly.
  test::writeScript(site.dir / "bin/ffprobe", "printf '{}'");
  auto server = launch();
  const HttpResponse limited = tracks(*server);
  EXPECT_EQ(nlohmann::json::parse(limited.body).value("count", 0), 1500);
  EXPECT_EQ(limited.header("X-Quorvel-Folders-Left-Out"), "2");
  EXPECT_EQ(limited.header("X-Quorvel-Unreadable-Names"), "0");
  const HttpResponse whole = tracks(*server, "?whole=1");
  EXPECT_EQ(nlohmann::json::parse(whole.body).value("count", 0), 1502);
  EXPECT_EQ(whole.header("X-Quorvel-Folders-Left-Out"), "0");
  EXPECT_EQ(whole.header("X-Quorvel-Unreadable-Names"), "1");
  EXPECT_NE(tagOf(limited), tagOf(whole));
  // Each list stays what it was asked as.
  EXPECT_EQ(tracks(*server).body, limited.body);
  EXPECT_EQ(tracks(*server, "?whole=1").body, whole.body);
}

TEST_F(Library, ANameNotUtf8IsSaidOnceWithItsBytesAndCounted) {
  test::writeFile(site.music + "/good.mp3", "good");
  test::writeFile(site.music + "/bad\xFF name.mp3", "bad");
  test::writeFile(site.music + "/folder\xC3/inside.mp3", "inside");
  auto server = launch();
  const HttpResponse first = tracks(*server);
  EXPECT_EQ(nlohmann::json::parse(first.body).value("count", 0), 1);
  EXPECT_EQ(first.header("X-Quorvel-Unreadable-Names"), "2");
  // A change makes the list again; the names are not said again.
  test::writeFile(site.music + "/more.mp3", "more");
  nextTag(*server, tagOf(first));
  EXPECT_EQ(tracks(*server).header("X-Quorvel-Unreadable-Names"), "2");
  const std::string said = server->standardError();
  for (const std::string& name : {site.music + "/bad\\xFF name.mp3", site.music + "/folder\\xC3"}) {
    const std::size_t at = said.find(name);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(name, at + 1), std::string::npos) << said;
  }
  EXPECT_NE(said.find("not valid UTF-8"), std::string::npos) << said;
}

TEST_F(Library, WatchesTheSystemRefusesMakeTheFolderReadAgainEveryFewMinutesSaidOnce) {
  test::writeFile(site.music + "/Act/Album/01 One.mp3", "one");
  // One folder watched at most: the album's folder is refused, as past
  // max_user_watches, and the folder is read again every 300 ms.
  auto server = launch({{"QUORVEL_LIMITS", "watches=1,rescan=300"}});
  const HttpResponse first = tracks(*server);
  ASSERT_EQ(first.status, 200);
  // Only a round of reading finds a file added to the folder nobody watches.
  const auto added = std::chrono::steady_clock::now();
  test::writeFile(site.music + "/Act/Album/02 Two.mp3", "two");
  const std::string fresh = nextTag(*server, tagOf(first));
  EXPECT_LT(std::chrono::steady_clock::now() - added, std::chrono::seconds(5));
  const HttpResponse after = tracks(*server);
  EXPECT_EQ(tagOf(after), fresh);
  EXPECT_EQ(nlohmann::json::parse(after.body).value("count", 0), 2);
  // Several more rounds: each reads names and attributes, and probes nothing again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(tracks(*server).body, after.body);
  EXPECT_EQ(probes(), 2);
  const std::string said = server->standardError();
  const std::string refusal = "the system refuses to watch every folder of " + site.music;
  const std::size_t at = said.find(refusal);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(refusal, at + 1), std::string::npos) << said;
  EXPECT_NE(said.find("it is read again every 0.3 s instead"), std::string::npos) << said;
}

TEST_F(Library, KilledWhileTheStoreIsWrittenTheNextLaunchFindsItWholeAndTheRightList) {
  // Enough files (the collection limit's worth) that the scan's one write of
  // the store takes a while.
  for (int album = 0; album < 50; ++album) {
    for (int track = 0; track < 30; ++track) {
      test::writeFile(site.music + "/Act " + std::to_string(album % 10) + "/Album " +
                          std::to_string(album) + "/" + std::to_string(track) + " Song.mp3",
                      "a song called " + std::to_string(album * 100 + track));
    }
  }
  const std::string coldHome = site.dir / "cold-home";
  fs::create_directories(coldHome);
  std::string cold;
  {
    auto server = launch({{"HOME", coldHome}});
    const HttpResponse answer = tracks(*server);
    ASSERT_EQ(answer.status, 200);
    cold = answer.body;
  }
  const std::string wal = site.home + "/.cache/quorvel-player/library.sqlite-wal";
  // Killed as soon as the write-ahead log has grown past a few pages: inside
  // the scan's transaction (here, the next launch probes every file again),
  // or at the latest just after its commit.
  {
    auto server = launch();
    std::thread asking([&] { test::request(server->port(), "GET", "/api/simulation/tracks"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat facts{};
    while (std::chrono::steady_clock::now() < deadline &&
           !(stat(wal.c_str(), &facts) == 0 && facts.st_size > 128 * 1024)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
    asking.join();
  }
  // Then the store, as the next launch wrote it, is whole: the launch after
  // answers from it and probes nothing.
  int probed = 0;
  for (int launchAgain = 0; launchAgain < 2; ++launchAgain) {
    auto server = launch();
    const HttpResponse answer = tracks(*server);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, cold) << "launch " << launchAgain;
    EXPECT_EQ(server->stop(), 0);
    const std::string said = server->standardError();
    EXPECT_EQ(said.find("library store"), std::string::npos) << said;
    if (launchAgain == 1) EXPECT_EQ(probes(), probed);
    probed = probes();
  }
}

}  // namespace
}  // namespace quorvel
