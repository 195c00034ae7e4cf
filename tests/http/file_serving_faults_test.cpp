// File serving when the file cannot be opened after all.

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "http/file_serving.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

TEST(ServeFileFaults, AFileThatCannotBeOpenedGetsNoHeadPromisingItsBytes) {
  test::TempDir dir;
  test::writeFile(dir / "song.mp3", std::string(1000, 's'));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // No descriptor is left for the file: its attributes can be read, but it
  // cannot be opened.
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  const int lowestFree = dup(0);
  close(lowestFree);
  const rlimit none{static_cast<rlim_t>(lowestFree), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool served = serveFile(pair[1], dir / "song.mp3", std::nullopt, "GET");
  setrlimit(RLIMIT_NOFILE, &old);
  close(pair[1]);
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  close(pair[0]);
  EXPECT_FALSE(served);
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace quorvel
