#include "drops/drops.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "catalogue/folder_reading.h"
#include "catalogue/library.h"
#include "catalogue/urls.h"
#include "media/tag_probe.h"
#include "names/name_rules.h"
#include "names/names.h"
#include "names/text.h"

namespace quorvel {
namespace {

constexpr std::string_view kTemporaryPrefix = ".incoming-";

// A file descriptor that is closed when it goes out of scope.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates the temporary file exclusively. The counter makes the name unique
// within the process even for drops in the same millisecond; O_EXCL makes sure
// no other process's file (or a leftover) is ever written through.
int createTemporary(const std::string& dropDirectory, const std::string& extension,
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes every byte and flushes it to the disk; false with errno set otherwise.
bool writeDurably(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The first 16 hexadecimal digits of the SHA-1 digest.
std::string digestPrefix(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1 ||
      length < 8) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < 8; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

// Moves the file into place without ever replacing one already there, so a
// stored drop is never overwritten by a concurrent drop of the same bytes.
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
  OpenFile directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.fd >= 0) ::fsync(directory.fd);
}

std::string tagOf(const Probe& probe, const std::string& key) {
  const auto found = probe.tags.find(key);
  return found == probe.tags.end() ? std::string() : found->second;
}

std::string usableOrEmpty(std::string text) {
  return isJunkTag(text) ? std::string() : std::move(text);
}

bool hasTwoWords(std::string_view text) {
  // Collapsed and trimmed, any space left stands between two non-empty words.
  return collapseWhitespace(text).find(' ') != std::string::npos;
}

// A title tag of the form "act - song" on a file whose artist tag names a
// different act gives that act and that song.
void takeActFromTitle(std::string& title, std::string& artist) {
  const Groups parts = captureGroups(Names::dashSplit(), title);
  if (!parts) return;
  const std::string left = trim(group(parts, 0).value_or(""));
  const std::string right = trim(group(parts, 1).value_or(""));
  const std::string leftKey = wikiKey(left);
  const std::string artistKey = wikiKey(artist);
  if (!hasTwoWords(left) || leftKey.empty() || artistKey.empty() ||
      leftKey.find(artistKey) != std::string::npos ||
      artistKey.find(leftKey) != std::string::npos || utf16Length(right) < 3) {
    return;
  }
  title = right;
  artist = left;
}

}  // namespace

nlohmann::json describeDrop(const std::string& id, const std::string& storedPath,
                            const std::string& name, const std::string& droppedFromPath) {
  const Probe probe = probeTags(storedPath);

  const std::string stem = stripTrackNumber(replaceEvery(Names::fileExtension(), name, ""));
  const Groups stemParts = captureGroups(Names::dashSplit(), stem);

  std::string title = usableOrEmpty(stripTrackNumber(tagOf(probe, "title")));
  std::string artist = usableOrEmpty(collapseWhitespace(tagOf(probe, "artist")));
  const std::string albumTag = collapseWhitespace(tagOf(probe, "album"));
  takeActFromTitle(title, artist);

  const bool albumTagUsable =
      !albumTag.empty() && !isJunkTag(albumTag) && !matches(Names::setOrDisc(), albumTag);
  return {
      {"id", id},
      {"url", urls::dropMedia(id)},
      {"cover", probe.hasArtwork ? urls::dropCover(id) : std::string()},
      {"title", trim(firstNonEmpty({title, group(stemParts, 1), stem}))},
      {"artist", trim(firstNonEmpty({artist, group(stemParts, 0), std::string()}))},
      {"album", albumTagUsable ? tidyAlbumName(albumTag)
                               : albumFromFolder(droppedFromPath)},
      {"year", firstYear(tagOf(probe, "date"))},
  };
}

Pattern dropIdPattern() {
  // \z rather than $: ICU's $ also matches before a final line terminator, so
  // an id ending in a newline would pass; the whole text must be the id.
  static const Pattern pattern =
      compilePattern("^[a-f0-9]{16}\\.(?:flac|mp3|m4a|aac|ogg|opus|wav|aif|aiff)\\z");
  return pattern;
}

StoredDrop storeDrop(std::string_view bytes, const std::string& dropFolder,
                      const std::string& extension) {
  std::string temporary;
  {
    OpenFile file{createTemporary(dropFolder, extension, temporary)};
    if (file.fd < 0) return {{}, errno};
    if (!writeDurably(file.fd, bytes)) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return {{}, error};
    }
  }
  const std::string digest = digestPrefix(bytes);
  std::string id = digest + extension;
  if (digest.empty() || !moveWithoutReplacing(temporary, appendPathComponent(dropFolder, id))) {
    // The digest only fails when libcrypto cannot allocate.
    const int error = digest.empty() ? ENOMEM : errno;
    ::unlink(temporary.c_str());
    return {{}, error};
  }
  flushFolder(dropFolder);
  return {std::move(id), 0};
}

std::optional<std::string> droppedFilePath(const std::string& dropFolder,
                                           const std::optional<std::string>& id) {
  if (!id || !matches(dropIdPattern(), *id)) return std::nullopt;
  std::string candidate = appendPathComponent(dropFolder, *id);
  if (candidate.rfind(dropFolder + "/", 0) != 0) return std::nullopt;
  return candidate;
}

}  // namespace quorvel
