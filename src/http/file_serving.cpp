#include "http/file_serving.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "catalogue/library.h"
#include "http/connection_activity.h"
#include "http/response.h"
#include "names/audio_types.h"

namespace quorvel {
namespace {

constexpr const char* kOctetStream = "application/octet-stream";

std::optional<std::int64_t> decimal(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// sendfile(2) cannot be told MSG_NOSIGNAL, so it is used only once the process
// ignores SIGPIPE (RadioServer::start); otherwise a vanished peer would kill it.
bool sigpipeIgnored() {
  struct sigaction current {};
  return sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The kernel copies without a buffer of ours, so a long stream can go in
// large pieces: a GiB in 64 KB ones costs sixteen thousand system calls.
constexpr std::int64_t kKernelPieceSize = std::int64_t{4} << 20;

// Copies with sendfile(2); false when the kernel cannot do it for this pair
// of descriptors and nothing was sent, so the caller copies by hand.
bool sendWithKernel(int fd, int file, off_t offset, std::int64_t& remaining) {
  ConnectionActivity* const activity = watchedConnection();
  if (activity != nullptr) activity->enter(ConnectionPhase::sending);
  bool sentAny = false;
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kKernelPieceSize));
    const ssize_t n = sendfile(fd, file, &offset, want);
    if (n > 0) {
      if (activity != nullptr) activity->noteProgress();
      remaining -= n;
      sentAny = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd)) continue;
    if (n < 0 && !sentAny && (errno == EINVAL || errno == ENOSYS)) return false;
    remaining = 0;  // end of file or a failed peer: stop as the copy loop would
  }
  return true;
}

// pread keeps the descriptor's own position untouched, so one descriptor can
// serve several answers at once.
void copyByHand(int fd, int file, off_t offset, std::int64_t remaining) {
  std::vector<char> piece(kStreamPieceSize);
  while (remaining >= 1) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kStreamPieceSize));
    ssize_t n;
    do {
      n = pread(file, piece.data(), want, offset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    writeAll(fd, std::string_view(piece.data(), static_cast<std::size_t>(n)));
    remaining -= n;
    offset += n;
  }
}

// Holds partial segments back while the head and the body are written, so
// they leave in full-sized segments, and lets the last one go at the end. On
// loopback this is worth a tenth of a 4 MB range's time against sending the
// head with MSG_MORE. A descriptor that is not TCP simply stays as it is.
class CorkedSocket {
 public:
  explicit CorkedSocket(int fd) : fd_(fd) { setCork(1); }
  ~CorkedSocket() { setCork(0); }
  CorkedSocket(const CorkedSocket&) = delete;
  CorkedSocket& operator=(const CorkedSocket&) = delete;

 private:
  void setCork(int on) const { setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }
  int fd_;
};

}  // namespace

void sendHeadAndFile(int fd, int status, const HeaderList& headers, int file, std::int64_t start,
                     std::int64_t length) {
  const CorkedSocket corked(fd);
  sendHead(fd, status, headers, length);
  streamDescriptor(fd, file, start, length);
}

const std::map<std::string, std::string>& staticContentTypes() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> types = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain; charset=utf-8"},
    };
    for (const AudioType& type : audioTypes()) types.emplace(type.extension, type.contentType);
    return types;
  }();
  return table;
}

std::string contentTypeFor(std::string_view path) {
  const std::string extension = extensionOf(path);
  if (extension.size() < 2) return kOctetStream;
  const auto found = staticContentTypes().find(extension.substr(1));
  return found == staticContentTypes().end() ? kOctetStream : found->second;
}

Pattern rangePattern() {
  static const Pattern pattern = compilePattern("^bytes=(\\d*)-(\\d*)$");
  return pattern;
}

std::optional<OpenedFile> openRegularFile(const std::string& path, Links links) {
  // O_NONBLOCK: a FIFO put in a file's place cannot hold the worker in open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refused ? O_NOFOLLOW : 0);
  OpenedFile opened{Descriptor(open(path.c_str(), flags)), 0};
  if (!opened.file.valid()) return std::nullopt;
  struct stat entry {};
  if (fstat(opened.file.fd, &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
  opened.size = entry.st_size;
  return opened;
}

bool serveFile(int fd, const std::string& path, const std::optional<std::string>& range,
               std::string_view method, const HeaderList& extraHeaders) {
  // Opened before anything is written, so a file that cannot be read (gone
  // since it was listed, no permission, no descriptor left) gets no head
  // promising bytes that never follow; the size is the opened file's own.
  // A link as the last component is not served.
  const std::optional<OpenedFile> opened = openRegularFile(path, Links::refused);
  if (!opened) return false;
  const int file = opened->file.fd;
  const std::int64_t size = opened->size;
  const std::string contentType = contentTypeFor(path);

  HeaderList headers = {
      {"Content-Type", contentType}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}};
  int status = 200;
  std::int64_t first = 0;
  std::int64_t last = size - 1;

  if (range && matches(rangePattern(), *range)) {
    const Groups groups = captureGroups(rangePattern(), *range);
    first = decimal(group(groups, 0)).value_or(0);
    last = std::min(decimal(group(groups, 1)).value_or(size - 1), size - 1);
    if (last < first || first >= size) {
      HeaderList refusal = {{"Content-Type", contentType}};
      refusal.insert(refusal.end(), extraHeaders.begin(), extraHeaders.end());
      sendHead(fd, 416, refusal, 0);
      return true;
    }
    headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(last) + "/" + std::to_string(size));
    status = 206;
  }
  headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());

  const std::int64_t length = std::max<std::int64_t>(last - first + 1, 0);
  if (method == "HEAD") {
    sendHead(fd, status, headers, length);
    return true;
  }
  sendHeadAndFile(fd, status, headers, file, first, length);
  return true;
}

void streamFile(int fd, const std::string& path, std::int64_t start, std::int64_t length) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return;
  streamDescriptor(fd, file.fd, start, length);
}

void streamDescriptor(int fd, int file, std::int64_t start, std::int64_t length) {
  const off_t offset = start < 0 ? 0 : static_cast<off_t>(start);
  std::int64_t remaining = length;
  struct stat info {};
  const bool kernelCopy = remaining > 0 && fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
                          sigpipeIgnored() && sendWithKernel(fd, file, offset, remaining);
  if (!kernelCopy) copyByHand(fd, file, offset, remaining);
}

}  // namespace quorvel
