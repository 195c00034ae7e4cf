#pragma once
// The real executable under attack: its own home, pages and music folder, a
// folder of fake tools first on its PATH, and counts of what the process
// holds (descriptors, threads, children) to show that a fault leaked nothing.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace quorvel::test {

struct Holdings {
  int descriptors = 0;
  int threads = 0;
  int children = 0;  // zombies included: a child never reaped is a leak too
};

inline int entriesIn(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// The cached track list lives in one file for the life of the process, from
// the first track request on; it is state, not a leak. It is an unnamed file
// in the support folder (shown as "<folder>/#<inode> (deleted)"), or where the
// file system cannot hold one, an in-memory file.
inline bool isCachedTrackList(const std::string& descriptor) {
  char buffer[4096];
  const ssize_t n = readlink(descriptor.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  const std::string target(buffer, static_cast<std::size_t>(n));
  const bool unnamed =
      target.find("/quorvel-player/#") != std::string::npos && target.ends_with(" (deleted)");
  return unnamed || target.starts_with("/memfd:quorvel-tracks");
}

inline Holdings holdings(pid_t pid) {
  Holdings held;
  const std::string proc = "/proc/" + std::to_string(pid);
  held.descriptors = entriesIn(proc + "/fd");
  if (DIR* fds = opendir((proc + "/fd").c_str())) {
    bool cacheSeen = false;
    while (const dirent* entry = readdir(fds)) {
      if (!cacheSeen && isCachedTrackList(proc + "/fd/" + entry->d_name)) {
        cacheSeen = true;
        --held.descriptors;
      }
    }
    closedir(fds);
  }
  held.threads = entriesIn(proc + "/task");
  DIR* all = opendir("/proc");
  while (const dirent* entry = all != nullptr ? readdir(all) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The parent is the second field after the command, which ends at ")".
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == pid) ++held.children;
  }
  if (all != nullptr) closedir(all);
  return held;
}

// Threads the server may keep for good after any load: one waiting acceptor
// per core (at least two) besides those it had at rest.
inline int spareAcceptors() {
  return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
}

// The server's limits as a test gives them (QUORVEL_LIMITS), with idle pool
// threads ending after 2 s instead of 30 s, so that a check of the threads
// left after a load settles within seconds.
inline std::string withShortPoolIdle(const std::optional<std::string>& limits) {
  return "idle=2000" + (limits && !limits->empty() ? "," + *limits : std::string());
}

// Waits (within the limit) until the process holds no more than it did; the
// last counts seen. Idle pool threads linger (2 s as the tests start the
// server) before they end, so a thread check needs a limit beyond that.
inline Holdings settledHoldings(pid_t pid, const Holdings& before, bool threadsToo,
                                std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Holdings now = holdings(pid);
  while (std::chrono::steady_clock::now() < deadline &&
         (now.descriptors > before.descriptors || now.children > before.children ||
          (threadsToo && now.threads > before.threads + spareAcceptors()))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    now = holdings(pid);
  }
  return now;
}

// One file of `size` bytes that no two offsets share a pattern with, so a
// misplaced range shows.
inline std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Lets this test program (and the server it starts, which inherits it) hold
// as many descriptors as the system allows.
inline void raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Closes with a reset instead of an orderly end.
inline void resetConnection(int fd) {
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

class FaultTest : public ::testing::Test {
 protected:
  // A fake tool (ffprobe or ffmpeg) found before the real ones.
  void fakeTool(const std::string& name, const std::string& body) {
    writeScript(site.dir / ("bin/" + name), body);
  }

  void startServer() {
    auto environment = site.environment();
    const char* path = std::getenv("PATH");
    environment["PATH"] = (site.dir / "bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    // The fake tools, not the bundled ones, are the tools that run.
    environment["QUORVEL_TOOLS"] = "path";
    for (const auto& [name, value] : extraEnvironment) environment[name] = value;
    environment["QUORVEL_LIMITS"] = withShortPoolIdle(environment["QUORVEL_LIMITS"]);
    server = std::make_unique<HeadlessServer>(environment);
    ASSERT_TRUE(server->started()) << server->standardError();
    // One ordinary request first, so the counts include what serving needs.
    expectServing();
    before = holdings(server->pid());
  }

  // The server still answers an ordinary request correctly.
  void expectServing() {
    const HttpResponse page = request(server->port(), "GET", "/base.html");
    EXPECT_EQ(page.status, 200) << page.raw;
    EXPECT_EQ(page.body, readFile(site.pages + "/base.html"));
  }

  // The track at that path relative to the music folder streams whole.
  void expectStreams(const std::string& relative, const std::string& encoded) {
    const HttpResponse song =
        request(server->port(), "GET", "/api/simulation/media?path=" + encoded);
    EXPECT_EQ(song.status, 200) << relative;
    EXPECT_TRUE(song.body == readFile(site.music + "/" + relative)) << relative << ": other bytes";
  }

  // Nothing leaked: descriptors and children back where they were (threads
  // too when asked; they need the pool's linger), and the process alive.
  void expectNothingLeaked(bool threadsToo = false) {
    const Holdings after = settledHoldings(server->pid(), before, threadsToo,
                                           std::chrono::seconds(threadsToo ? 75 : 30));
    EXPECT_LE(after.descriptors, before.descriptors) << "descriptors";
    EXPECT_LE(after.children, before.children) << "child processes";
    if (threadsToo) {
      EXPECT_LE(after.threads, before.threads + spareAcceptors()) << "threads";
    }
    expectServing();
  }

  void TearDown() override {
    // A clean exit on SIGTERM: the process survived the fault, and the
    // sanitizers' exit checks (leaks) ran.
    if (server && server->started()) {
      EXPECT_EQ(server->stop(), 0) << server->standardError();
    }
  }

  Site site;
  std::map<std::string, std::optional<std::string>> extraEnvironment;  // for the server only
  std::unique_ptr<HeadlessServer> server;
  Holdings before;
};

}  // namespace quorvel::test
