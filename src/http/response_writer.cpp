#include "http/response_writer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "http/connection_activity.h"

namespace quorvel {
namespace {

// Where an answer goes, how long a peer that takes nothing is waited for,
// and the connection's activity to keep (null: none).
struct Peer {
  int fd;
  int stallMilliseconds;
  ConnectionActivity* activity;
};

// For a connection whose socket does not block: waits until it takes bytes
// again, at most the stall limit. False when it did not (the peer is then
// marked as abandoned).
bool waitUntilWritable(const Peer& peer) {
  const int fd = peer.fd;
  const int limit = peer.stallMilliseconds;
  while (true) {
    pollfd writable{fd, POLLOUT, 0};
    const int ready = poll(&writable, 1, limit);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) return true;
    if (ready == 0) {
      if (peer.activity != nullptr) peer.activity->abandoned = true;
    }
    return false;
  }
}

// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE even before start()
// has ignored it; a descriptor that is not a socket falls back to writev().
ssize_t writeSome(int fd, iovec* pieces, int count) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = static_cast<std::size_t>(count);
  const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) return writev(fd, pieces, count);
  return n;
}

// Both pieces in one call, so a head and its body leave together instead of
// as a small segment of their own followed by the rest.
void writeAllOf(const Peer& peer, std::string_view first, std::string_view second) {
  const int fd = peer.fd;
  ConnectionActivity* const activity = peer.activity;
  if (activity != nullptr) activity->enter(ConnectionPhase::sending);
  iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                     {const_cast<char*>(second.data()), second.size()}};
  iovec* next = pieces;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    const ssize_t n = writeSome(fd, next, count);
    if (n > 0) {
      if (activity != nullptr) activity->noteProgress();
      auto sent = static_cast<std::size_t>(n);
      while (count > 0 && sent >= next->iov_len) {
        sent -= next->iov_len;
        ++next;
        --count;
      }
      if (count > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + sent;
        next->iov_len -= sent;
      }
      continue;
    }
    // A zero-byte write sets no errno; retrying it on a stale value would spin.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(peer)) continue;
    return;
  }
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
bool sendWithKernel(const Peer& peer, int file, off_t offset, std::int64_t& remaining) {
  const int fd = peer.fd;
  ConnectionActivity* const activity = peer.activity;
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
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(peer)) continue;
    if (n < 0 && !sentAny && (errno == EINVAL || errno == ENOSYS)) return false;
    remaining = 0;  // end of file or a failed peer: stop as the copy loop would
  }
  return true;
}

// pread keeps the descriptor's own position untouched, so one descriptor can
// serve several answers at once.
void copyByHand(const Peer& peer, int file, off_t offset, std::int64_t remaining) {
  std::vector<char> piece(kStreamPieceSize);
  while (remaining >= 1) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kStreamPieceSize));
    ssize_t n;
    do {
      n = pread(file, piece.data(), want, offset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    writeAllOf(peer, std::string_view(piece.data(), static_cast<std::size_t>(n)), {});
    remaining -= n;
    offset += n;
  }
}

void sendFileRange(const Peer& peer, const FileRange& range) {
  if (!range.file || !range.file->valid()) return;
  const int file = range.file->fd;
  const off_t offset = range.start < 0 ? 0 : static_cast<off_t>(range.start);
  std::int64_t remaining = range.length;
  struct stat info {};
  const bool kernelCopy = remaining > 0 && fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
                          sigpipeIgnored() && sendWithKernel(peer, file, offset, remaining);
  if (!kernelCopy) copyByHand(peer, file, offset, remaining);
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

void sendResponse(int fd, const Response& response, std::string_view method,
                  std::chrono::milliseconds stallLimit, ConnectionActivity* activity) {
  const Peer peer{fd, static_cast<int>(stallLimit.count()), activity};
  const std::string head = headText(response);
  const bool headOnly = method == "HEAD";
  const auto* range = std::get_if<FileRange>(&response.body);
  if (range == nullptr || headOnly) {
    writeAllOf(peer, head, headOnly ? std::string_view() : response.bodyBytes());
    return;
  }
  const CorkedSocket corked(fd);
  writeAllOf(peer, head, {});
  sendFileRange(peer, *range);
}

}  // namespace quorvel
