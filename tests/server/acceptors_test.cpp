// What the connection intake costs: an unfinished head holds no thread, and a burst
// leaves the server serving.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/radio_server.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

// Threads of this process right now.
int threads() {
  int count = 0;
  // Linux lists one entry per thread here, besides "." and "..". If the folder cannot be opened,
  // the loop is never entered and the count is 0.
  DIR* tasks = opendir("/proc/self/task");
  while (const dirent* task = tasks != nullptr ? readdir(tasks) : nullptr) {
    if (task->d_name[0] != '.') ++count;
  }
  if (tasks != nullptr) closedir(tasks);
  return count;
}

// Clients that connect at once, each sending its request as soon as it is
// connected and reading the answer to its end; driven from one thread. How
// many were answered 200.
int burst(std::uint16_t port, int clients) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> watched;
  for (int i = 0; i < clients; ++i) {
    // Non-blocking, so connect returns at once and all the clients can be under way together; poll
    // reports a socket writable once its connection is made.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    watched.push_back({fd, POLLOUT, 0});
  }
  const std::string text = "GET /base.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::size_t open = watched.size();
  std::vector<std::string> answers(watched.size());
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // The one-second timeout brings the loop back to its deadline check even when no socket has
    // anything to report.
    if (poll(watched.data(), watched.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      pollfd& p = watched[i];
      // poll skips negative descriptors, so a finished client keeps its slot and index i still
      // matches answers[i].
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[4096];
      bool ended = true;
      // The watched event doubles as the client's state: POLLOUT means the request is still to be
      // sent, POLLIN that the answer is being read. A failed connection also wakes poll; its send
      // then fails and the client ends with an empty answer.
      if (p.events == POLLOUT) {
        ended = send(p.fd, text.data(), text.size(), MSG_NOSIGNAL) < 0;
      } else {
        const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
        if (n > 0) answers[i].append(buffer, static_cast<std::size_t>(n));
        // Zero means the server closed the connection, which marks the end of the answer; an error
        // ends the client as well.
        ended = n <= 0;
      }
      p.events = POLLIN;
      if (ended) {
        close(p.fd);
        p.fd = -1;
        --open;
      }
    }
  }
  // Clients still open at the deadline are closed here, so a stalled burst leaks no descriptors
  // into the next one.
  for (const pollfd& p : watched) {
    if (p.fd >= 0) close(p.fd);
  }
  return static_cast<int>(std::count_if(answers.begin(), answers.end(), [](const std::string& a) {
    return a.rfind("HTTP/1.1 200", 0) == 0;
  }));
}

void raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // A process may raise its soft limit as far as the hard limit without privileges.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::shared_ptr<RadioServer> startedServer(const test::TempDir& home) {
  test::writeSamplePages(home / "pages");
  // Callers read the port to connect to from port(), and must check the result for null before
  // using it.
  auto server = RadioServer::create(
      0, Paths{"/nonexistent-music", home / "pages", home.path(), home / "dropped"},
      mediaToolsOnPath());
  if (server) server->start();
  return server;
}

TEST(AcceptLoop, UnfinishedHeadsHoldNoThread) {
  raiseDescriptorLimit();
  test::TempDir home;
  const auto server = startedServer(home);
  ASSERT_TRUE(server);
  // One full request is served before counting, so threads started by a first request are already
  // in the baseline.
  ASSERT_EQ(test::request(server->port(), "GET", "/base.html").status, 200);
  const int before = threads();
  constexpr int kTricklers = 200;
  std::vector<int> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    const int fd = test::connectTo(server->port());
    ASSERT_GE(fd, 0);
    // The blank line that ends a head is left out, so the server has to keep waiting for more.
    const std::string part = "GET /base.html HTTP/1.1\r\nX-Drip: ";
    send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    tricklers.push_back(fd);
  }
  // Answered after every one of them was taken in (the listen queue is in
  // order of arrival) and read.
  EXPECT_EQ(test::request(server->port(), "GET", "/base.html").status, 200);
  // One thread per waiting connection would add about 200; the margin of 16 only allows for
  // unrelated threads.
  EXPECT_LT(threads() - before, 16) << "threads wait on unfinished heads";
  for (const int fd : tricklers) close(fd);
}

TEST(AcceptLoop, ABurstIsAnsweredAndLeavesTheServerServing) {
  raiseDescriptorLimit();
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Client and server share this process, so 1000 connections take about 2000 descriptors, plus
  // some for everything else.
  if (limit.rlim_cur < 2200) GTEST_SKIP() << "too few descriptors for the burst";
  test::TempDir home;
  const auto server = startedServer(home);
  ASSERT_TRUE(server);
  for (int round = 0; round < 3; ++round)
    EXPECT_EQ(burst(server->port(), 1000), 1000) << "round " << round;
  EXPECT_EQ(test::request(server->port(), "GET", "/base.html").status, 200);
}

}  // namespace
}  // namespace quorvel
