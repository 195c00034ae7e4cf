#pragma once
// The one owner of a file descriptor, and of a folder being listed: closed when it goes, so no
// early return leaves one open.

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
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

// A folder's listing (readdir), its stream closed when it goes; null when it
// could not be opened (errno says why).
struct ListingCloser {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using FolderListing = std::unique_ptr<DIR, ListingCloser>;
inline FolderListing openListing(const std::string& folder) {
  return FolderListing(::opendir(folder.c_str()));
}

}  // namespace quorvel
