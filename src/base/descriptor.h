#pragma once
// The one owner of a file descriptor: closed when it goes, so no early return leaves one open.

#include <unistd.h>

#include <utility>

namespace quorvel {

struct Descriptor {
  int fd = -1;  // -1 when it owns none

  Descriptor() = default;
  explicit Descriptor(int owned) : fd(owned) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  bool valid() const { return fd >= 0; }
  // Closes the one owned, then owns the replacement.
  void reset(int replacement = -1) {
    if (fd >= 0) ::close(fd);
    fd = replacement;
  }
  // Closes it now, where the close's own answer matters: false when it
  // reports an error (on some file systems a write that failed late).
  [[nodiscard]] bool close() { return ::close(std::exchange(fd, -1)) == 0; }
};

}  // namespace quorvel
