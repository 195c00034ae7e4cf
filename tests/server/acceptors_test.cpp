// How many threads the accept loop keeps waiting once a burst is over.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/radio_server.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

// Threads of this process blocked in accept4 right now.
int threadsInAccept() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (const dirent* task = tasks != nullptr ? readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.') continue;
    std::ifstream syscall(std::string("/proc/self/task/") + task->d_name + "/syscall");
    long number = -1;
    if (syscall >> number && number == SYS_accept4) ++count;
  }
  if (tasks != nullptr) closedir(tasks);
  return count;
}

// Clients that connect at once, each sending its request as soon as it is
// connected and reading the answer to its end; driven from one thread.
void burst(std::uint16_t port, int clients) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> watched;
  for (int i = 0; i < clients; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    watched.push_back({fd, POLLOUT, 0});
  }
  const std::string text = "GET /base.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::size_t open = watched.size();
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(watched.data(), watched.size(), 1000) <= 0) continue;
    for (pollfd& p : watched) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[4096];
      const bool ended = p.events == POLLOUT
                             ? send(p.fd, text.data(), text.size(), MSG_NOSIGNAL) < 0
                             : recv(p.fd, buffer, sizeof buffer, 0) <= 0;
      p.events = POLLIN;
      if (ended) {
        close(p.fd);
        p.fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : watched) {
    if (p.fd >= 0) close(p.fd);
  }
}

TEST(AcceptLoop, ABurstLeavesAtMostOneWaitingAcceptorPerCore) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2200) GTEST_SKIP() << "too few descriptors for the burst";
  test::TempDir home;
  test::writeSamplePages(home / "pages");
  const auto server = RadioServer::create(
      0, Paths{"/nonexistent-music", home / "pages", home.path(), home / "dropped"});
  ASSERT_TRUE(server);
  server->start();
  const int spare = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  for (int round = 0; round < 3; ++round) {
    burst(server->port(), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(threadsInAccept(), spare) << "round " << round;
  }
  EXPECT_EQ(test::request(server->port(), "GET", "/base.html").status, 200);
}

}  // namespace
}  // namespace quorvel
