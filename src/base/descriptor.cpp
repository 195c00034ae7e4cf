/*
 * Moves whole buffers through a descriptor and checks whether a path leads anywhere. Both loops
 * hold a failure in a local and put the caller's errno back last, so the return value alone tells
 * what went wrong.
 */
#include "base/descriptor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace quorvel {

bool pathExists(const std::string& path) {
  struct stat entry {};
  return ::stat(path.c_str(), &entry) == 0;
}

int writeFully(int fd, std::string_view bytes) {
  const int saved = errno;
  int failure = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  errno = saved;
  return failure;
}

int readFully(int fd, std::string& into, std::size_t limit) {
  const int saved = errno;
  int failure = 0;
  char buffer[65536];
  std::size_t taken = 0;
  while (taken <= limit) {
    // With a limit of 10 and 10 bytes taken, this asks for one more; getting it makes taken 11 and
    // ends the loop.
    const std::size_t want = std::min(sizeof buffer, limit + 1 - taken);
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    into.append(buffer, static_cast<std::size_t>(n));
    taken += static_cast<std::size_t>(n);
  }
  errno = saved;
  return failure;
}

}  // namespace quorvel
