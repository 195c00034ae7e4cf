#include "server/connection_intake.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/failure.h"
#include "base/log.h"
#include "server/log_domain.h"

namespace quorvel {
namespace {

// Accepted in one go before the heads already waiting are read again: the
// queue drains quickly, and a burst of arrivals never starves the rest.
constexpr int kAcceptsAtOnce = 256;
constexpr int kEventsAtOnce = 256;
// How long accepting rests when descriptors or memory ran out, and how
// often room is looked for in any case while accepting waits for it.
constexpr std::chrono::milliseconds kAcceptBackOff{20};
constexpr std::chrono::milliseconds kRoomCheck{50};
constexpr std::chrono::milliseconds kLongestWait{1000};
// What all unfinished heads together may hold. One head may hold up to its
// limit of 8 MB; this is room for 32 of those at once (a page's ordinary
// heads are a few hundred bytes), and few enough that a crowd of clients
// sending endless heads costs the desktop a known amount.
constexpr std::size_t kHeadBudget = 256u << 20;
// Freed head buffers mostly stay with the allocator, which keeps them for
// reuse; past this much they are handed back to the system.
constexpr std::size_t kFreedBeforeReturn = 16u << 20;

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

// Failures that need no rest before the next accept.
bool retryAtOnce(int error) { return error == EINTR || error == ECONNABORTED || error == EPROTO; }

}  // namespace

ConnectionIntake::ConnectionIntake(int listener, ConnectionTable& table,
                                   std::chrono::milliseconds headLimit, const Clock& clock)
    : listener_(listener),
      table_(table),
      headLimit_(headLimit),
      clock_(clock),
      events_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (events_.valid() && wake_.valid()) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = &wake_;
    epoll_ctl(events_.fd, EPOLL_CTL_ADD, wake_.fd, &wake);
  }
  table_.whenRoomReturns([this] { wake(); });
}

ConnectionIntake::~ConnectionIntake() { table_.whenRoomReturns(nullptr); }

void ConnectionIntake::wake() {
  const std::uint64_t one = 1;
  if (wake_.valid() && write(wake_.fd, &one, sizeof one) < 0) {
    // The counter is already raised: run() wakes all the same.
  }
}

void ConnectionIntake::stop() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  // Refuses every connection from then on; the socket itself stays open
  // until its owner goes, so its number is never reused under this loop.
  shutdown(listener_, SHUT_RDWR);
  wake();
  ended_.wait(guard, [this] { return !running_; });
}

bool ConnectionIntake::stopRequested() {
  const std::lock_guard guard(lock_);
  return stopping_;
}

void ConnectionIntake::run(const Dispatch& dispatch) {
  {
    const std::lock_guard guard(lock_);
    if (stopping_ || running_) return;
    running_ = true;
  }
  if (!events_.valid() || !wake_.valid()) {
    log::warn(kServerLog, "no connection can be taken: the event set could not be made");
  } else {
    watchListener(true);
  }
  bool listening = events_.valid() && wake_.valid();
  epoll_event ready[kEventsAtOnce];
  while (listening) {
    const int count = epoll_wait(events_.fd, ready, kEventsAtOnce, millisecondsToWait());
    if (count < 0 && errno != EINTR) {
      log::warn(kServerLog, std::string("waiting for connections failed: ") + std::strerror(errno));
      break;
    }
    bool woken = false;
    for (int i = 0; i < count && listening; ++i) {
      void* const source = ready[i].data.ptr;
      if (source == &wake_) {
        std::uint64_t raised = 0;
        if (read(wake_.fd, &raised, sizeof raised) < 0) {
          // Already drained: nothing more to take.
        }
        woken = true;
      } else if (source == this) {
        listening = acceptWaiting(dispatch);
      } else {
        // An unfinished head: only its own event takes it out of the list
        // during a round, so the entry is still there (shed, perhaps).
        auto* const connection = static_cast<Arriving*>(source);
        if (!connection->shed) readHead(connection->self, dispatch);
      }
    }
    dropShedHeads();
    if (woken && stopRequested()) break;
    closeOverdueHeads();
    returnFreedMemory();
    // Accepting rested for lack of room or descriptors: take up again.
    if (listening && !listenerWatched_ && clock_.now() >= listenerPausedUntil_ &&
        table_.hasRoom(arriving_.size())) {
      watchListener(true);
      listening = acceptWaiting(dispatch);
    }
  }
  while (!arriving_.empty()) closeArriving(arriving_.begin());
  if (listenerWatched_) watchListener(false);
  const std::lock_guard guard(lock_);
  running_ = false;
  ended_.notify_all();
}

bool ConnectionIntake::acceptWaiting(const Dispatch& dispatch) {
  for (int accepted = 0; accepted < kAcceptsAtOnce; ++accepted) {
    if (!table_.hasRoom(arriving_.size())) {
      // Those shut down to make room go within moments, and the table
      // wakes this loop when they have.
      watchListener(false);
      listenerPausedUntil_ = clock_.now();
      return true;
    }
    // Never blocking: the worker that serves the connection waits in poll,
    // with its deadlines, and wakes when it is shut down to make room.
    Descriptor socket(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket.valid()) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return true;
      if (retryAtOnce(error)) continue;
      if (!transientAcceptFailure(error)) {
        if (stopRequested()) return false;  // the listener was shut down to stop
        log::warn(kServerLog, std::string("the accept loop ended: ") + std::strerror(error));
        return false;
      }
      log::debug(kServerLog, std::string("accept failed for now: ") + std::strerror(error));
      watchListener(false);
      listenerPausedUntil_ = clock_.now() + kAcceptBackOff;
      return true;
    }
    auto activity = std::make_shared<ConnectionActivity>(std::move(socket), clock_);
    table_.admit(*activity);
    arriving_.push_back(Arriving{std::move(activity), {}, 0, false, false, {}});
    const auto connection = std::prev(arriving_.end());
    connection->self = connection;
    // Accept waits for the first bytes, so the whole head is usually there
    // already: an ordinary request goes to its worker without a round of waiting.
    if (!readHead(connection, dispatch)) continue;
    epoll_event wanted{};
    wanted.events = EPOLLIN | EPOLLRDHUP;
    wanted.data.ptr = &*connection;
    if (epoll_ctl(events_.fd, EPOLL_CTL_ADD, connection->activity->socket.fd, &wanted) != 0) {
      // Unwatched it could never be read: it is closed unanswered.
      log::warn(kServerLog, Failure::now("a new connection was closed: watching it failed").text());
      closeArriving(connection);
      continue;
    }
    connection->watched = true;
  }
  return true;
}

bool ConnectionIntake::readHead(ArrivingList::iterator connection, const Dispatch& dispatch) {
  ConnectionActivity& activity = *connection->activity;
  const HeadProgress progress = receiveHeadBytes(activity.socket.fd, connection->head);
  count(*connection);
  switch (progress) {
    case HeadProgress::incomplete:
      if (headBytes_ > kHeadBudget) shedLargestHeads();
      return !connection->shed;
    case HeadProgress::failed:
      // A peer that left, a head over the limit, one shut down to make room:
      // a request that cannot be read gets no answer.
      closeArriving(connection);
      return false;
    case HeadProgress::complete:
      break;
  }
  // The head leaves the budget here, whatever becomes of it: its buffer
  // goes with the request, or is freed with it.
  headBytes_ -= connection->counted;
  connection->counted = 0;
  std::optional<DedezUdirero> request = finishHead(std::move(connection->head));
  if (!request) {
    closeArriving(connection);
    return false;
  }
  unwatch(*connection);
  std::shared_ptr<ConnectionActivity> handed = std::move(connection->activity);
  arriving_.erase(connection);
  handed->enter(ConnectionPhase::working);
  dispatch(std::move(handed), std::move(*request));
  return false;
}

// Out of the epoll set before it is closed: a tool being started holds a
// copy of every descriptor until it execs, so closing ours alone would leave
// the socket, and its events for an entry that is gone, in the set.
void ConnectionIntake::closeArriving(ArrivingList::iterator connection) {
  if (!connection->shed) release(*connection);
  arriving_.erase(connection);
}

void ConnectionIntake::release(Arriving& connection) {
  unwatch(connection);
  table_.close(*connection.activity);
  headBytes_ -= connection.counted;
  freedBytes_ += connection.counted;
  connection.counted = 0;
  connection.head = PartialHead();
}

void ConnectionIntake::count(Arriving& connection) {
  const std::size_t held = connection.head.bytes.capacity();
  headBytes_ += held - connection.counted;
  connection.counted = held;
}

void ConnectionIntake::shedLargestHeads() {
  std::vector<Arriving*> heads;
  heads.reserve(arriving_.size());
  for (Arriving& connection : arriving_) {
    if (!connection.shed) heads.push_back(&connection);
  }
  std::sort(heads.begin(), heads.end(), [](const Arriving* a, const Arriving* b) {
    return a->counted > b->counted;
  });
  for (Arriving* largest : heads) {
    if (headBytes_ <= kHeadBudget) break;
    release(*largest);
    largest->shed = true;
  }
  log::debug(kServerLog, "unfinished heads over their memory budget were closed");
}

void ConnectionIntake::dropShedHeads() {
  arriving_.remove_if([](const Arriving& connection) { return connection.shed; });
}

void ConnectionIntake::returnFreedMemory() {
  if (freedBytes_ < kFreedBeforeReturn) return;
  freedBytes_ = 0;
  malloc_trim(0);
}

// The whole head is due headLimit_ after accept, however it trickles.
void ConnectionIntake::closeOverdueHeads() {
  const auto now = clock_.now();
  while (!arriving_.empty() && arriving_.front().activity->accepted + headLimit_ <= now) {
    closeArriving(arriving_.begin());
  }
}

void ConnectionIntake::unwatch(Arriving& connection) {
  if (!connection.watched) return;
  epoll_ctl(events_.fd, EPOLL_CTL_DEL, connection.activity->socket.fd, nullptr);
  connection.watched = false;
}

int ConnectionIntake::millisecondsToWait() const {
  const auto now = clock_.now();
  int wait = static_cast<int>(kLongestWait.count());
  if (!arriving_.empty()) {
    wait =
        std::min(wait, millisecondsUntil(arriving_.front().activity->accepted + headLimit_, now));
  }
  if (!listenerWatched_) {
    const bool backingOff = listenerPausedUntil_ > now;
    wait = std::min(wait, backingOff ? millisecondsUntil(listenerPausedUntil_, now)
                                     : static_cast<int>(kRoomCheck.count()));
  }
  return wait;
}

void ConnectionIntake::watchListener(bool watched) {
  epoll_event wanted{};
  wanted.events = EPOLLIN;
  wanted.data.ptr = this;
  const int operation = watched ? EPOLL_CTL_ADD : EPOLL_CTL_DEL;
  if (epoll_ctl(events_.fd, operation, listener_, &wanted) == 0 || errno == EEXIST ||
      errno == ENOENT) {
    listenerWatched_ = watched;
  }
}

}  // namespace quorvel
