#pragma once
// The one owner of a file descriptor, and of a folder being listed: closed when it goes, so no
// early return leaves one open.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"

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

// Writes every byte to the descriptor, again where a write was interrupted
// or took only part: 0 once all went, else the errno of the write that
// failed (EIO for one that took nothing). errno is left as it was.
int writeFully(int fd, std::string_view bytes);
// Reads to the end of the file, appending to `into`, but never more than
// `limit` + 1 bytes, so a caller can tell a file longer than `limit`: 0 at
// the end or at that many, else the errno of the read that failed.
int readFully(int fd, std::string& into, std::size_t limit);

// Whether any file system entry is at the path, links followed (a dangling
// link counts as missing).
bool pathExists(const std::string& path);

// A folder's listing (readdir), its stream closed when it goes.
struct ListingCloser {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using FolderListing = std::unique_ptr<DIR, ListingCloser>;
// The folder's listing, or the failure to "list" it.
inline Result<FolderListing> openListing(const std::string& folder) {
  FolderListing listing(::opendir(folder.c_str()));
  if (!listing) return Failure::now("list", folder);
  return listing;
}

}  // namespace quorvel
