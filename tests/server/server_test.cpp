#include "server/radio_server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/probe.h"
#include "http/response_writer.h"
#include "server/worker_pool.h"
#include "support/set_clock.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using test::TempDir;
using test::writtenBy;

// The folders of a server whose support folder is `home`.
Paths foldersIn(const std::string& home, const std::string& pages,
                const std::string& music = "/nonexistent-music") {
  return Paths{music, pages, home, home + "/dropped"};
}

DedezUdirero get(const std::string& target) {
  return parseRequestHead("GET " + target + " HTTP/1.1").value();
}

TEST(BuiltFilePath, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/base.html", "/opt/pages/base.html"},
      {"//assets///app.js", "/opt/pages/assets/app.js"},
      {"/assets/app.js/", "/opt/pages/assets/app.js"},
      {"assets/../../etc/passwd", std::nullopt},
      {"a/./b", std::nullopt},
      {"/..", std::nullopt},
      {"/%2e%2e/x", std::nullopt},  // what the reader leaves of %252e%252e
      {"/%2E/x", std::nullopt},
      {"/...hidden", "/opt/pages/...hidden"},
      {"/..a/a..b/.b", "/opt/pages/..a/a..b/.b"},
      {"//", "/opt/pages"},
      {"/100%", "/opt/pages/100%"},  // an undecodable second pass keeps the path
      {"/%41", "/opt/pages/A"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(builtFilePath("/opt/pages", path), expected) << path;
}

TEST(RadioServerCreate, PortZeroIsSystemChosenAndTheDropFolderIsMade) {
  TempDir home;
  const std::string drops = home / ".local/share/quorvel-player/dropped";
  const auto server =
      RadioServer::create(0, Paths{"/music", home.path(), home.path(), drops}, mediaToolsOnPath());
  ASSERT_TRUE(server);
  EXPECT_NE(server->port(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drops));
  // A drop folder that cannot be made is no reason to refuse.
  test::writeFile(home / "file", "x");
  EXPECT_TRUE(RadioServer::create(
      0, Paths{"/music", home.path(), home.path(), home / "file/dropped"}, mediaToolsOnPath()));
}

TEST(TrackList, BuiltOnceAndNeverRefreshed) {
  TempDir music;
  test::writeFile(music / "Act/Album/01 Song.mp3", "not really audio");
  TempDir home;
  std::atomic<int> probes = 0;
  const auto server = RadioServer::create(
      0, foldersIn(home.path(), home.path(), music.path()), mediaToolsOnPath(), {},
      {[&](const std::string&) {
        ++probes;
        return Probe{};
      }});
  ASSERT_TRUE(server);
  const std::string first = writtenBy(
      [&](int fd) { sendResponse(fd, server->route(get("/api/simulation/tracks")), "GET"); });
  const int afterFirst = probes;
  EXPECT_GE(afterFirst, 1);
  EXPECT_NE(first.find("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"),
            std::string::npos);
  EXPECT_NE(first.find("01 Song.mp3"), std::string::npos);

  test::writeFile(music / "Act/Album/02 Added Later.mp3", "x");
  const std::string second = writtenBy(
      [&](int fd) { sendResponse(fd, server->route(get("/api/simulation/tracks")), "GET"); });
  EXPECT_EQ(second, first);
  EXPECT_EQ(probes, afterFirst);
}

TEST(TrackList, RequestsDuringTheFirstScanWaitForItsResult) {
  TempDir music;
  test::writeFile(music / "Act/Album/01 Song.mp3", "not really audio");
  TempDir home;
  std::atomic<int> scans{0};
  const auto server = RadioServer::create(
      0, foldersIn(home.path(), home.path(), music.path()), mediaToolsOnPath(), {},
      {[&](const std::string&) {
        const int scan = ++scans;
        // Long enough for the other requests to arrive while it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Probe{{{"title", "Scan " + std::to_string(scan)}}, false};
      }});
  ASSERT_TRUE(server);
  std::vector<std::string> answers(4);
  std::vector<std::thread> askers;
  for (auto& answer : answers) {
    askers.emplace_back([&] {
      answer = writtenBy(
          [&](int fd) { sendResponse(fd, server->route(get("/api/simulation/tracks")), "GET"); });
    });
  }
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(scans, 1);
  for (const auto& answer : answers) EXPECT_EQ(answer, answers.front());
  EXPECT_NE(answers.front().find("Scan 1"), std::string::npos) << answers.front();
}

// A wait for a change ends with its limit, as the store's clock reads the
// time, answering the tag it was given: it neither ends before nor waits on.
TEST(TrackList, AWaitForAChangeEndsWithTheSameTagOnceItsLimitHasPassed) {
  TempDir music;
  test::writeFile(music / "Act/Album/01 Song.mp3", "not really audio");
  TempDir home;
  const test::SetClock clock;
  Limits limits;
  limits.clock = clock.clock();
  TrackListStore store(foldersIn(home.path(), home.path(), music.path()), MediaTools{}, {}, limits);
  const auto list = store.answer(false, [](const std::string&) { return Probe{}; });
  ASSERT_TRUE(list);
  std::promise<std::optional<std::string>> answered;
  auto tag = answered.get_future();
  std::thread waiter(
      [&] { answered.set_value(store.awaitChange(false, list->etag, std::chrono::seconds(25))); });
  // Several of its looks at the client and the clock go by, the clock standing still.
  EXPECT_EQ(tag.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  clock.advance(std::chrono::seconds(25));
  EXPECT_EQ(tag.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  waiter.join();
  EXPECT_EQ(tag.get(), list->etag);
}

TEST(WorkerPool, GrowsWhileEveryThreadIsBusyAndReusesIdleOnes) {
  WorkerPool pool(1000, Limits{}.poolIdle);
  constexpr int kTasks = 64;
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
  int sawEveryone = 0;
  int finished = 0;
  std::set<std::thread::id> firstThreads;
  for (int i = 0; i < kTasks; ++i) {
    pool.submit([&] {
      std::unique_lock guard(lock);
      firstThreads.insert(std::this_thread::get_id());
      ++running;
      changed.notify_all();
      // Only a pool that gives every waiting task its own thread gets here.
      if (changed.wait_for(guard, std::chrono::seconds(20), [&] { return running == kTasks; })) {
        ++sawEveryone;
      }
      ++finished;
      changed.notify_all();
    });
  }
  {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return finished == kTasks; });
    EXPECT_EQ(sawEveryone, kTasks);
    EXPECT_EQ(firstThreads.size(), static_cast<std::size_t>(kTasks));
  }

  // Let the finished threads settle back into waiting, then hand out more
  // work one task at a time: it runs on threads the pool already has.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (int i = 0; i < 10; ++i) {
    std::promise<std::thread::id> ran;
    pool.submit([&] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_TRUE(firstThreads.contains(ran.get_future().get()));
  }
}

TEST(WorkerPool, IdleThreadsEndOnceTheLingerTheyWereGivenHasPassed) {
  const auto threadsNow = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  // A thread made and ended first: what a runtime starts beside the first
  // thread of a process (the thread sanitizer's own) counts as at rest.
  std::thread([] {}).join();
  const auto atRest = threadsNow();
  WorkerPool pool(64, std::chrono::milliseconds(300));
  constexpr int kTasks = 8;
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    pool.submit([&] {
      std::unique_lock guard(lock);
      ++started;
      changed.notify_all();
      changed.wait_for(guard, std::chrono::seconds(20), [&] { return started == kTasks; });
      ++finished;
      changed.notify_all();
    });
  }
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return finished == kTasks; }));
  }
  EXPECT_GE(threadsNow(), atRest + kTasks - 1);
  // Well before the 30 s an idle thread waits by default.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadsNow() > atRest && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(threadsNow(), atRest);
}

TEST(RadioServerStop, EndsTheAcceptLoopAndLetsTheServerGo) {
  for (int round = 0; round < 3; ++round) {
    TempDir home;
    test::writeSamplePages(home / "pages");
    auto server =
        RadioServer::create(0, foldersIn(home.path(), home / "pages"), mediaToolsOnPath());
    ASSERT_TRUE(server);
    server->start();
    const std::uint16_t port = server->port();
    ASSERT_EQ(test::request(port, "GET", "/base.html").status, 200);
    server->stop();
    EXPECT_EQ(test::request(port, "GET", "/base.html", {}, {}).status, 0) << "round " << round;
    // Nothing of the loop holds the server any more: it goes with its last owner.
    const std::weak_ptr<RadioServer> watched = server;
    server.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(watched.expired()) << "round " << round;
  }
}

// Connections that use up every descriptor make accept fail with EMFILE; the
// loop must wait and go on, so the server answers again once they close.
TEST(AcceptLoop, SurvivesRunningOutOfDescriptors) {
  TempDir home;
  test::writeSamplePages(home / "pages");
  const auto server =
      RadioServer::create(0, foldersIn(home.path(), home / "pages"), mediaToolsOnPath());
  ASSERT_TRUE(server);
  server->start();
  ASSERT_EQ(test::request(server->port(), "GET", "/base.html").status, 200);

  rlimit original{};
  getrlimit(RLIMIT_NOFILE, &original);
  rlimit tight = original;
  const int lowest = dup(0);  // the descriptors in use sit below it
  close(lowest);
  tight.rlim_cur = static_cast<rlim_t>(lowest) + 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = socket(AF_INET, SOCK_STREAM, 0)) >= 0;) fillers.push_back(fd);
  ASSERT_FALSE(fillers.empty());
  // One descriptor for the client; none is left for the server's accept.
  close(fillers.back());
  fillers.pop_back();
  const int waiting = test::connectTo(server->port());
  ASSERT_GE(waiting, 0);
  const std::string text = "GET /base.html HTTP/1.1\r\n\r\n";
  send(waiting, text.data(), text.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // accept fails meanwhile

  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &original);
  timeval limit{20, 0};
  setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = recv(waiting, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  close(waiting);
  // Accepted on the first freed descriptor, the request may still find none
  // for the page: then it is refused whole, never given a head promising
  // bytes that do not follow.
  const test::HttpResponse answer = test::parseResponse(received);
  EXPECT_TRUE(answer.status == 200 || answer.status == 404) << received;
  EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size())) << received;
  EXPECT_EQ(test::request(server->port(), "GET", "/base.html").status, 200);
}

}  // namespace
}  // namespace quorvel
