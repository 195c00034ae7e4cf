// What a started server makes of the signals a failing write can raise.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "server/radio_server.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

TEST(ServerSignals, AWriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  test::TempDir dir;
  const auto server = RadioServer::create(
      0, Paths{"/nonexistent-music", dir / "pages", dir.path(), dir / "dropped"},
      mediaToolsOnPath());
  ASSERT_TRUE(server);
  server->start();
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit drops; keeping old.rlim_max lets an unprivileged process raise it again
  // below.
  const rlimit small{1024, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string bytes(4096, 'x');
  const ssize_t first = write(fd, bytes.data(), bytes.size());  // up to the limit
  // The offset now stands at the limit, so no byte fits. The kernel raises SIGXFSZ, whose default
  // action ends the process; write returns -1 with EFBIG only while that signal is ignored or
  // handled.
  const ssize_t second = write(fd, bytes.data(), bytes.size());
  // Copied at once, since close and setrlimit may overwrite errno.
  const int error = errno;
  close(fd);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(first, 1024);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(error, EFBIG);
}

}  // namespace
}  // namespace quorvel
