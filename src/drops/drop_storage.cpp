#include "drops/drop_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include "base/descriptor.h"
#include "names/path_text.h"

namespace quorvel {
namespace {

constexpr std::string_view kTemporaryPrefix = ".incoming-";

// Creates the named temporary file exclusively. The counter makes the name
// unique within the process even for drops in the same millisecond; O_EXCL
// makes sure no other process's file (or a leftover) is ever written through.
Descriptor createNamedTemporary(const std::string& dropDirectory, const std::string& extension,
                                std::string& path) {
  static std::atomic<unsigned long long> counter{0};
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  const std::string stamp = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                            std::to_string(milliseconds) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = stamp;
    name += std::to_string(counter.fetch_add(1));
    name += extension;
    path = appendPathComponent(dropDirectory, name);
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.valid() || errno != EEXIST) return file;
  }
  errno = EEXIST;
  return Descriptor();
}

// The first 16 hexadecimal digits of the digest.
std::string digestPrefix(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1 || length < 8) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < 8; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

// Gives the unnamed file its name. linkat refuses a name that exists, so a
// stored drop is never replaced. Through /proc the link needs no privilege;
// without /proc the descriptor itself is linked.
bool nameUnnamedFile(int file, const std::string& to) {
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(file, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

// Moves the named temporary file into place, never replacing a file there.
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // File systems without the no-replace rename: a hard link refuses an
  // existing name just as atomically.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// The new name only lasts if the folder's entry reaches the disk as well.
void flushFolder(const std::string& folder) {
  const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.fd);
}

// The process identifier in a temporary file's name, or 0.
pid_t ownerOf(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end == name.data() || *end != '-') return 0;
  return pid;
}

}  // namespace

IncomingDrop::IncomingDrop(IncomingDrop&& other) noexcept
    : file(std::move(other.file)),
      digest(std::move(other.digest)),
      folder(std::move(other.folder)),
      extension(std::move(other.extension)),
      temporaryPath(std::move(other.temporaryPath)) {}

IncomingDrop::~IncomingDrop() {
  if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
}

constexpr std::string_view kMaking = "making its file in";
constexpr std::string_view kWriting = "writing it in";
constexpr std::string_view kFinishing = "finishing it in";

Result<IncomingDrop> beginDrop(const std::string& dropDirectory, const std::string& extension) {
  IncomingDrop drop;
  drop.folder = dropDirectory;
  drop.extension = extension;
  drop.digest.reset(EVP_MD_CTX_new());
  if (!drop.digest || EVP_DigestInit_ex(drop.digest.get(), EVP_sha1(), nullptr) != 1) {
    // libcrypto fails here only when it cannot allocate
    return Failure{kMaking, dropDirectory, ENOMEM};
  }
  drop.file.reset(::open(dropDirectory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  if (!drop.file.valid() && (errno == EOPNOTSUPP || errno == EISDIR)) {
    drop.file = createNamedTemporary(dropDirectory, extension, drop.temporaryPath);
    if (!drop.file.valid()) drop.temporaryPath.clear();
  }
  if (!drop.file.valid()) return Failure::now(kMaking, dropDirectory);
  return drop;
}

Result<void> appendToDrop(IncomingDrop& drop, std::string_view bytes) {
  if (EVP_DigestUpdate(drop.digest.get(), bytes.data(), bytes.size()) != 1) {
    return Failure{kWriting, drop.folder, ENOMEM};
  }
  if (const int error = writeFully(drop.file.fd, bytes))
    return Failure{kWriting, drop.folder, error};
  return {};
}

Result<std::string> finishDrop(IncomingDrop& drop) {
  while (::fsync(drop.file.fd) != 0) {
    if (errno != EINTR) return Failure::now(kFinishing, drop.folder);
  }
  const std::string digest = digestPrefix(drop.digest.get());
  if (digest.empty()) return Failure{kFinishing, drop.folder, ENOMEM};
  std::string id = digest + drop.extension;
  const std::string stored = appendPathComponent(drop.folder, id);
  const bool named = drop.temporaryPath.empty() ? nameUnnamedFile(drop.file.fd, stored)
                                                : moveWithoutReplacing(drop.temporaryPath, stored);
  if (!named) return Failure::now(kFinishing, drop.folder);
  drop.temporaryPath.clear();
  flushFolder(drop.folder);
  return id;
}

void removeStaleTemporaryFiles(const std::string& dropDirectory) {
  const Result<FolderListing> folder = openListing(dropDirectory);
  if (!folder) return;
  while (const dirent* entry = ::readdir(folder->get())) {
    const pid_t owner = ownerOf(entry->d_name);
    // A server still running (another instance on the same folder) keeps
    // its own; a process number that is ours again now belongs to no drop.
    if (owner <= 0 || (owner != ::getpid() && (::kill(owner, 0) == 0 || errno == EPERM))) continue;
    ::unlinkat(::dirfd(folder->get()), entry->d_name, 0);
  }
}

}  // namespace quorvel
