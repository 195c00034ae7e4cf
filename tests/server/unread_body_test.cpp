// Bodies the server refuses from the head alone are never held in memory.

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server/radio_server.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

// The most memory this process has held so far, in kB.
long peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(UnreadBody, AnotherSitesUploadIsRefusedWithoutBeingRead) {
  test::TempDir home;
  test::writeSamplePages(home / "pages");
  const auto server = RadioServer::create(
      0, Paths{"/nonexistent-music", home / "pages", home.path(), home / "dropped"},
      mediaToolsOnPath());
  ASSERT_TRUE(server);
  server->start();
  constexpr long long kBody = 300LL * 1024 * 1024;
  const long before = peakResidentKilobytes();

  const int fd = test::connectTo(server->port());
  const std::string head =
      "POST /api/simulation/drop?name=x.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Origin: http://evil.example\r\nContent-Length: " +
      std::to_string(kBody) + "\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  // The body goes out beside the reading of the answer, for as long as the
  // server takes it.
  std::thread uploader([fd] {
    const std::string piece(1 << 20, 'x');
    for (long long sent = 0; sent < kBody; sent += static_cast<long long>(piece.size())) {
      if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    }
  });
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  shutdown(fd, SHUT_RDWR);
  uploader.join();
  close(fd);

  EXPECT_EQ(test::parseResponse(answer).status, 403) << answer;
  EXPECT_LT(peakResidentKilobytes() - before, 100 * 1024) << "the refused body was held in memory";
  EXPECT_TRUE(std::filesystem::is_empty(home / "dropped"));
}

}  // namespace
}  // namespace quorvel
