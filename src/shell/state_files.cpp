/*
 * Reads small state files with checks on the opened descriptor, and replaces them whole on
 * writing. Content that a read refuses is renamed away, so a later write to the same path cannot
 * destroy it. A write goes through a temporary file that is flushed, closed and then renamed over
 * the real name. Reads log their errors and return nothing, while writes hand the failed step
 * back.
 */
#include "shell/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/descriptor.h"
#include "base/log.h"
#include "shell/log_domain.h"

namespace quorvel {
namespace {

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a"; the first two end the recursion in
// makeFolders.
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

Result<void> makeFolders(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return {};
  struct stat entry {};
  if (stat(folder.c_str(), &entry) == 0) {
    if (S_ISDIR(entry.st_mode)) return {};
    return Failure{"making the folder", folder, ENOTDIR};
  }
  if (Result<void> parent = makeFolders(folderOf(folder)); !parent) return parent;
  // EEXIST is accepted because another process may make the folder after the stat above.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Failure::now("making the folder", folder);
  }
  return {};
}

}  // namespace

std::optional<std::string> readStateFile(const std::string& path) {
  // O_NOFOLLOW makes a link in the last component fail with ELOOP; O_NONBLOCK lets a FIFO open
  // without a writer, so that fstat can refuse it.
  Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) {
      setAsideDamaged(path, "it is a link");
    } else {
      log::warn(kLaunchLog, "could not read " + path + ": " + strerror(errno));
    }
    return std::nullopt;
  }
  struct stat entry {};
  if (fstat(file.fd, &entry) != 0 || !S_ISREG(entry.st_mode)) {
    setAsideDamaged(path, "it is not a regular file");
    return std::nullopt;
  }
  if (static_cast<std::size_t>(entry.st_size) > kLargestStateFile) {
    setAsideDamaged(path, "it is larger than " + std::to_string(kLargestStateFile) + " bytes");
    return std::nullopt;
  }
  std::string text;
  // The size fstat gave may be out of date if something is still appending, so the length actually
  // read is checked again below.
  if (const int error = readFully(file.fd, text, kLargestStateFile)) {
    log::warn(kLaunchLog, "could not read " + path + ": " + strerror(error));
    return std::nullopt;
  }
  if (text.size() <= kLargestStateFile) return text;
  setAsideDamaged(path, "it grew past " + std::to_string(kLargestStateFile) + " bytes");
  return std::nullopt;
}

void setAsideDamaged(const std::string& path, const std::string& why) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string aside = path + ".damaged-" + stamp;
  // Two in the same second keep both.
  struct stat entry {};
  // lstat also counts a dangling link as a taken name, which rename would otherwise replace. The
  // second file in a second ends in "-2", the third in "-3".
  for (int n = 2; lstat(aside.c_str(), &entry) == 0; ++n)
    aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
  if (rename(path.c_str(), aside.c_str()) != 0) {
    log::warn(kLaunchLog, "could not set " + path + " aside (" + why +
                                       "): " + strerror(errno) + "; it is not read");
    return;
  }
  log::warn(kLaunchLog, "set " + path + " aside as " + aside + ": " + why);
}

Result<void> writeFileAtomically(const std::string& path, const std::string& content) {
  if (Result<void> folder = makeFolders(folderOf(path)); !folder) return folder;
  // In the same folder as the target, since rename cannot cross file systems. mkostemp writes the
  // name it chose into this string.
  std::string temporary = path + ".XXXXXX";
  Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) return Failure::now("making a file to write beside", path);
  // Flushed before the rename, so a crash just after it cannot leave an
  // empty file under the real name.
  std::optional<Failure> failure;
  if (const int error = writeFully(file.fd, content); error != 0) {
    failure = Failure{"writing", temporary, error};
  } else if (fsync(file.fd) != 0) {
    failure = Failure::now("flushing", temporary);
  }
  // Closes even after an earlier failure, which stays the one reported.
  if (!file.close() && !failure) failure = Failure{"closing", temporary, errno != 0 ? errno : EIO};
  if (!failure && rename(temporary.c_str(), path.c_str()) != 0) {
    failure = Failure::now("putting in place", path);
  }
  if (!failure) return {};
  // The failure already holds its error, so unlink cannot disturb it.
  unlink(temporary.c_str());
  return *failure;
}

}  // namespace quorvel
