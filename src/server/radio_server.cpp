#include "server/radio_server.h"

#include <arpa/inet.h>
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
#include <thread>
#include <vector>

#include "drops/drop_storage.h"
#include "http/connection_activity.h"
#include "http/response.h"
#include "base/log.h"
#include "media/tag_probe.h"
#include "catalogue/urls.h"
#include "research/research.h"
#include "server/worker_pool.h"

namespace quorvel {
namespace {

constexpr int kListenQueue = 4096;

// The listening socket on 127.0.0.1 at that port, or none (errno says why).
// Close-on-exec, so the media tools the handlers run never inherit it (nor a
// connection).
Descriptor listenOn(std::uint16_t candidate) {
  Descriptor socketFD(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = socketFD.fd;
  if (fd < 0) return socketFD;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(candidate);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  // A connection is handed over once its request has begun to arrive, so
  // the thread that takes it reads at once instead of going back to sleep.
  // One that stays silent is still handed over after a few seconds.
  const int deferSeconds = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  // A deep queue: a burst of clients that never finish (each then closed to
  // make room) must not fill it, or a new connection waits a second for the
  // kernel to take its retry.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, kListenQueue) != 0) {
    const int error = errno;
    socketFD.reset();
    errno = error;
  }
  return socketFD;
}

std::uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// Failures that say nothing about the listening socket itself (descriptors or
// memory running out, a peer that left before it was accepted): waiting a
// moment and accepting again is right; ending the loop would leave the server
// deaf for the rest of the process.
bool transientAcceptFailure(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
      return true;
    default:
      return false;
  }
}

constexpr std::chrono::milliseconds kAcceptBackOff{20};
constexpr std::chrono::milliseconds kLingerLimit{2000};

// The answer to a body left unread (413, 403) must not be lost: closing with
// unread bytes pending resets the connection, and the client may then never
// see the answer. So the sending side is shut first and what the client
// still sends is discarded, until it closes or for a short while at most.
void discardUntilPeerCloses(int fd) {
  shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kLingerLimit;
  std::vector<char> sink(kBodyReadSize);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return;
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

RadioServer::RadioServer(std::uint16_t port, Descriptor listener, Paths paths)
    : port_(port), listener_(std::move(listener)), paths_(std::move(paths)), tagProber_(probeTags) {}

RadioServer::~RadioServer() = default;

std::shared_ptr<RadioServer> RadioServer::create(std::uint16_t preferredPort, Paths paths) {
  // Exactly two attempts, even when the preferred port is itself 0.
  std::string refusals;
  for (const std::uint16_t candidate : {preferredPort, std::uint16_t{0}}) {
    Descriptor listener = listenOn(candidate);
    if (!listener.valid()) {
      refusals += (refusals.empty() ? "port " : "; port ") + std::to_string(candidate) + ": " +
                  std::strerror(errno);
      continue;
    }
    const std::uint16_t port = candidate != 0 ? candidate : boundPort(listener.fd);
    if (!refusals.empty()) {
      log::info(log::Domain::server, "listening on port " + std::to_string(port) + " instead (" +
                                         refusals + ")");
    }
    std::error_code error;
    std::filesystem::create_directories(paths.dropFolder, error);
    if (error) {
      log::warn(log::Domain::server, "could not make the drop folder " + paths.dropFolder + ": " +
                                         error.message());
    }
    removeStaleTemporaryFiles(paths.dropFolder);
    return std::shared_ptr<RadioServer>(new RadioServer(port, std::move(listener), std::move(paths)));
  }
  // The launch says so to the user; the reasons are for whoever asks.
  log::info(log::Domain::server, "no address to listen on (" + refusals + ")");
  return nullptr;
}

void RadioServer::setTagProber(TagProber prober) { tagProber_ = std::move(prober); }

void RadioServer::start() {
  signal(SIGPIPE, SIG_IGN);
  // A drop that runs into the file size limit must fail with EFBIG and be
  // answered, not end the whole process.
  signal(SIGXFSZ, SIG_IGN);
  submitTask([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->acceptLoop();
  });
}

// Shutting the listening socket down wakes every thread waiting in accept
// (it fails at once from then on); the socket itself stays open until the
// server goes, so its number is never reused under a thread still in accept.
void RadioServer::stop() {
  stopping_ = true;
  shutdown(listener_.fd, SHUT_RDWR);
  while (accepting_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Several threads wait in accept at once and each serves the connection it
// took itself: a connection costs one wake-up and no hand-over between
// threads. Whoever takes the last waiting place first calls another thread
// in, so a long answer (a stream, the first scan) never leaves the server
// deaf; a thread finding enough others waiting returns to the pool.
void RadioServer::acceptLoop() {
  static const int spareAcceptors =
      static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  // A waiting place is taken and checked in one step: threads that come, or
  // come back, together (the acceptors called in during a burst, the workers
  // finishing after it) would otherwise all see room, all stay, and wait in
  // accept for good.
  // Counted before the stop is checked, so stop() either sees this thread
  // waiting or this thread sees the stop.
  const auto takePlace = [this] {
    if (accepting_.fetch_add(1) < spareAcceptors && !stopping_) return true;
    accepting_.fetch_sub(1);
    return false;
  };
  // When no new thread can be had, submitTask runs the acceptor it was given
  // on the thread that asked for it: an acceptor holding a connection it has
  // yet to serve. That thread goes back to accepting once it has served it;
  // a loop started inside it would leave that connection unserved for good.
  static thread_local bool inAcceptLoop = false;
  if (inAcceptLoop) return;
  inAcceptLoop = true;
  struct Leaving {
    ~Leaving() { inAcceptLoop = false; }
  } leaving;
  if (!takePlace()) return;
  while (true) {
    // One thread at a time accepts and admits: when the bound is reached,
    // the one admitting waits for a connection closed to make room, and no
    // other takes a connection (a descriptor) meanwhile.
    std::optional<ConnectionActivity> connection;
    int fd;
    {
      const std::lock_guard gate(acceptGate_);
      // Never blocking: the reader and the writers wait in poll, with their
      // deadlines, and wake when the connection is shut down to make room.
      fd = accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      accepting_.fetch_sub(1);
      if (fd >= 0) connections_.admit(connection.emplace(fd));
    }
    if (fd >= 0) {
      if (accepting_.load() == 0) {
        submitTask([self = shared_from_this()] { self->acceptLoop(); });
      }
      serveConnection(*connection);
      if (!takePlace()) return;
      continue;
    }
    const int error = errno;
    if (stopping_) return;
    if (!transientAcceptFailure(error)) {
      log::warn(log::Domain::server, std::string("the accept loop ended: ") + std::strerror(error));
      return;
    }
    log::debug(log::Domain::server, std::string("accept failed for now: ") + std::strerror(error));
    if (error != EINTR) std::this_thread::sleep_for(kAcceptBackOff);
    if (!takePlace()) return;
  }
}

void RadioServer::serveConnection(ConnectionActivity& activity) {
  const int fd = activity.fd;
  watchConnection(&activity);
  if (auto request = readRequestHead(fd, activity.accepted + kHeadTimeLimit)) {
    activity.enter(ConnectionPhase::working);
    // A hostile page could otherwise make the browser upload gigabytes only
    // to be refused. A body whose framing cannot be trusted is never read.
    const bool framed = !refusedOrigin(*request) && !hasTransferCoding(*request) &&
                        !hasConflictingLengths(*request);
    const BodyUse use = framed ? bodyUse(*request) : BodyUse::leftUnread;
    if (use == BodyUse::readWithHead) readAnnouncedBody(fd, *request);
    BodyReader body = bodyReaderFor(fd, *request);
    if (!answeredFromHead(*request, fd)) {
      route(*request, fd, use == BodyUse::streamedByRoute ? &body : nullptr);
    }
    const bool bodyLeft = use == BodyUse::streamedByRoute ? body.remaining > 0
                                                          : bodyReaderFor(fd, *request).remaining > 0;
    if (bodyLeft || bytesWaiting(fd)) discardUntilPeerCloses(fd);
  }
  watchConnection(nullptr);
  const bool shutDown = connections_.leave(activity);
  const bool leftUnread = shutDown || activity.abandoned;
  // An answer its peer will never read is dropped with a reset: closed the
  // ordinary way, its unsent bytes would hold the kernel's memory for good.
  if (leftUnread) {
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  close(fd);
}

// Requests whose body cannot be framed are answered before any route sees
// them: a transfer coding is not taken, and of two lengths that disagree
// neither can be trusted.
bool RadioServer::answeredFromHead(const DedezUdirero& request, int fd) const {
  if (refusedOrigin(request)) return false;  // the route refuses it
  if (hasTransferCoding(request)) {
    respondJson(fd, 501, jsonError("Chunked uploads are not supported."), request.method);
    return true;
  }
  if (hasConflictingLengths(request)) {
    respondJson(fd, 400, jsonError("Bad request."), request.method);
    return true;
  }
  return false;
}

}  // namespace quorvel
