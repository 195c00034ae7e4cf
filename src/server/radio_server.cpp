#include "server/radio_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/cores.h"
#include "base/deadline.h"
#include "base/failure.h"
#include "base/log.h"
#include "catalogue/urls.h"
#include "drops/drop_storage.h"
#include "http/connection_activity.h"
#include "http/response.h"
#include "http/response_writer.h"
#include "media/duration_probe.h"
#include "media/tag_probe.h"
#include "research/research.h"
#include "server/log_domain.h"
#include "server/socket_owner.h"
#include "server/worker_pool.h"

namespace quorvel {
namespace {

constexpr int kListenQueue = 4096;
constexpr int kOwnPagesFrom = 1024 * 1024;
constexpr int kSendBuffer = 64 * 1024;

// The listening socket on 127.0.0.1 at that port, or why there is none.
// Close-on-exec, so the media tools the handlers run never inherit it (nor a
// connection); non-blocking, so the intake drains the queue and goes back to
// its other connections.
Result<Descriptor> listenOn(std::uint16_t candidate) {
  Descriptor socketFD(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = socketFD.fd;
  if (fd < 0) {
    const int error = errno;
    return Failure{"port", std::to_string(candidate), error};
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(candidate);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  // A connection is accepted once its request has begun to arrive, so its
  // head is usually read whole at accept. One that stays silent is still
  // accepted after a few seconds.
  const int deferSeconds = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  // Every connection inherits a fixed send buffer: left to grow, one whose
  // peer stops reading pins megabytes of the kernel's memory, and each new
  // stream costs as much copying before it stalls. This much still keeps a
  // loopback stream far ahead of any player.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  // A deep queue: a burst of clients that never finish (each then closed to
  // make room) must not fill it, or a new connection waits a second for the
  // kernel to take its retry.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, kListenQueue) != 0) {
    const int error = errno;
    return Failure{"port", std::to_string(candidate), error};
  }
  return socketFD;
}

std::uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

constexpr std::chrono::milliseconds kLingerLimit{2000};

// The answer to a body left unread (413, 403) must not be lost: closing with
// unread bytes pending resets the connection, and the client may then never
// see the answer. So the sending side is shut first and what the client
// still sends is discarded, until it closes or for a short while at most.
void discardUntilPeerCloses(int fd, const Clock& clock) {
  shutdown(fd, SHUT_WR);
  const auto deadline = clock.now() + kLingerLimit;
  std::vector<char> sink(kBodyReadSize);
  while (true) {
    const int left = millisecondsUntil(deadline, clock.now());
    pollfd readable{fd, POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, left) <= 0) return;
    if (recv(fd, sink.data(), sink.size(), 0) <= 0) return;
  }
}

// Bytes waiting unread on the connection (a body not taken, a pipelined request).
bool bytesWaiting(int fd) {
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// What becomes of a request's body. A route that takes none never reads one,
// and a body over what its route takes is left unread: the route answers
// from the head alone.
enum class BodyUse { leftUnread, readWithHead, streamedByRoute };

BodyUse bodyUse(const DedezUdirero& request) {
  if (request.method != "POST") return BodyUse::leftUnread;
  const std::int64_t announced = announcedLength(request);
  // A drop goes to its file as it arrives, whatever its size.
  if (request.path == urls::kDrop && announced <= kBodyLimit) return BodyUse::streamedByRoute;
  if (request.path == urls::kResearch && announced <= kLargestResearchBody) {
    return BodyUse::readWithHead;
  }
  return BodyUse::leftUnread;
}

}  // namespace

RadioServer::RadioServer(std::uint16_t port, Descriptor listener, Paths paths, MediaTools tools,
                         Limits limits, Probers probers)
    : port_(port),
      listener_(std::move(listener)),
      paths_(std::move(paths)),
      limits_(std::move(limits)),
      tools_(std::move(tools)),
      trackList_(
          paths_, tools_,
          probers.durations
              ? std::move(probers.durations)
              : [tools = tools_, toolLimit = limits_.toolRun](
                    const std::string& path) { return probeDuration(path, tools, toolLimit); },
          limits_),
      connections_(limits_.connections),
      // A thread for each connection the bound allows and one for the intake:
      // requests that wait (for the scan, a tool turn) hold their threads, and
      // beyond the bound the intake shuts the stalest of them down instead.
      pool_(connections_.bound() + 1, limits_.poolIdle),
      intake_(listener_.fd, connections_, limits_.headArrival, limits_.clock),
      tagProber_(probers.tags
                     ? std::move(probers.tags)
                     : [tools = tools_, toolLimit = limits_.toolRun](
                           const std::string& path) { return probeTags(path, tools, toolLimit); }),
      refusalLog_(limits_.clock) {}

RadioServer::~RadioServer() = default;

std::shared_ptr<RadioServer> RadioServer::create(std::uint16_t preferredPort, Paths paths,
                                                 MediaTools tools, Limits limits, Probers probers) {
  // Exactly two attempts, even when the preferred port is itself 0.
  std::string refusals;
  for (const std::uint16_t candidate : {preferredPort, std::uint16_t{0}}) {
    Result<Descriptor> listening = listenOn(candidate);
    if (!listening) {
      refusals += (refusals.empty() ? "" : "; ") + listening.failure().text();
      continue;
    }
    Descriptor listener = std::move(*listening);
    const std::uint16_t port = candidate != 0 ? candidate : boundPort(listener.fd);
    if (!refusals.empty()) {
      log::info(kServerLog,
                "listening on port " + std::to_string(port) + " instead (" + refusals + ")");
    }
    std::error_code error;
    std::filesystem::create_directories(paths.dropFolder, error);
    if (error) {
      log::warn(kServerLog,
                "could not make the drop folder " + paths.dropFolder + ": " + error.message());
    }
    removeStaleTemporaryFiles(paths.dropFolder);
    // The connections the descriptor limit allows, fewer when the limits say so.
    const std::size_t allowed = connectionBound(raiseDescriptorLimit(), usableCores());
    limits.connections =
        limits.connections != 0 ? std::min(limits.connections, allowed) : allowed;
    return std::shared_ptr<RadioServer>(new RadioServer(port, std::move(listener), std::move(paths),
                                                        std::move(tools), std::move(limits),
                                                        std::move(probers)));
  }
  // The launch says so to the user; the reasons are for whoever asks.
  log::info(kServerLog, "no address to listen on (" + refusals + ")");
  return nullptr;
}

void RadioServer::start() {
  signal(SIGPIPE, SIG_IGN);
  // A drop that runs into the file size limit must fail with EFBIG and be
  // answered, not end the whole process.
  signal(SIGXFSZ, SIG_IGN);
  // Buffers of a megabyte and more (a tool's report of megabytes of tags, a
  // large head) get pages of their own, handed back when freed:
  // otherwise each of the scan's threads keeps the most it ever held in an
  // arena of its own, and a library of such files leaves hundreds of
  // megabytes behind.
  mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  pool_.submit([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    // Each connection whose head is in becomes its own task: a long answer
    // (a stream, the first scan) holds its own thread and no other.
    self->intake_.run(
        [&self](std::shared_ptr<ConnectionActivity> connection, DedezUdirero request) {
          self->pool_.submit(
              [self, connection = std::move(connection), request = std::move(request)]() mutable {
                self->serveConnection(*connection, request);
              });
        });
  });
}

void RadioServer::stop() {
  intake_.stop();
  trackList_.stop();
}

void RadioServer::serveConnection(ConnectionActivity& activity, DedezUdirero& request) {
  const int fd = activity.socket.fd;
  if (!fromDesktopUser(fd)) {
    sendResponse(fd, errorResponse(ErrorForm::json, 403, "This player belongs to another user."),
                 request.method, limits_.sendStall, &activity);
    if (announcedLength(request) > 0 || bytesWaiting(fd)) discardUntilPeerCloses(fd, limits_.clock);
    connections_.close(activity);
    return;
  }
  // A hostile page could otherwise make the browser upload gigabytes only
  // to be refused. A body whose framing cannot be trusted is never read.
  const bool framed =
      !refusedOrigin(request) && !hasTransferCoding(request) && !hasConflictingLengths(request);
  const BodyUse use = framed ? bodyUse(request) : BodyUse::leftUnread;
  if (use == BodyUse::readWithHead) readAnnouncedBody(fd, request, limits_.bodyStall, &activity);
  BodyReader body = bodyReaderFor(fd, request, limits_.bodyStall, &activity);
  std::optional<Response> answer = answerFromHead(request);
  if (!answer) {
    answer = route(request, use == BodyUse::streamedByRoute ? &body : nullptr, &activity);
  }
  sendResponse(fd, *answer, request.method, limits_.sendStall, &activity);
  const bool bodyLeft = use == BodyUse::streamedByRoute ? body.remaining > 0
                                                        : bodyReaderFor(fd, request).remaining > 0;
  if (bodyLeft || bytesWaiting(fd)) discardUntilPeerCloses(fd, limits_.clock);
  connections_.close(activity);
}

// The loopback address reaches every account on the machine: only the
// user the player runs as is served. Each other user is logged once.
bool RadioServer::fromDesktopUser(int fd) {
  const std::optional<uid_t> owner = socketOwners_.ownerOf(fd);
  if (owner == geteuid()) return true;
  const std::lock_guard guard(refusedUsersLock_);
  if (!owner) {
    if (!unknownOwnerLogged_) {
      log::warn(kServerLog, "refused a connection whose owner could not be found");
    }
    unknownOwnerLogged_ = true;
  } else if (refusedUsers_.insert(*owner).second) {
    log::warn(kServerLog, "refused the connections of user id " + std::to_string(*owner) +
                              ": the player serves only the user it runs as");
  }
  return false;
}

// Requests whose body cannot be framed are answered before any route sees
// them: a transfer coding is not taken, and of two lengths that disagree
// neither can be trusted.
std::optional<Response> RadioServer::answerFromHead(const DedezUdirero& request) const {
  if (refusedOrigin(request)) return std::nullopt;  // the route refuses it
  const bool drop = request.path == urls::kDrop;
  if (hasTransferCoding(request)) {
    if (drop) logDropNotStored(request, "it was sent with a transfer coding", &refusalLog_);
    return errorResponse(ErrorForm::json, 501, "Chunked uploads are not supported.");
  }
  if (hasConflictingLengths(request)) {
    if (drop) logDropNotStored(request, "its announced lengths disagree", &refusalLog_);
    return errorResponse(ErrorForm::json, 400, "Bad request.");
  }
  return std::nullopt;
}

}  // namespace quorvel
