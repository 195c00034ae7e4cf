#include "server/connection_table.h"

#include <sys/socket.h>

#include <algorithm>


namespace quorvel {
namespace {

// A desktop player's window needs a few dozen connections at most; beyond
// this many, threads and the kernel's socket buffers cost more than any
// client gains.
constexpr std::size_t kMostConnections = 512;
constexpr std::size_t kFewestConnections = 16;

}  // namespace

rlim_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

namespace {

bool mayBeClosed(const ConnectionActivity& connection) {
  return connection.phase.load(std::memory_order_relaxed) != ConnectionPhase::working;
}

// An unfinished head counts from its accept: trickling bytes buys it nothing.
Clock::time_point lastProgress(const ConnectionActivity& connection) {
  if (connection.phase.load(std::memory_order_relaxed) == ConnectionPhase::head) {
    return connection.accepted;
  }
  return connection.progressedAt();
}

}  // namespace

std::size_t connectionBound(rlim_t descriptorLimit, std::size_t cores) {
  // Each tool run holds two pipes and a process descriptor; each folder
  // level of a walk one listing.
  const std::size_t reserve = 64 + 6 * cores;
  const std::size_t limit =
      descriptorLimit == RLIM_INFINITY
          ? kMostConnections * 4
          : static_cast<std::size_t>(std::min<rlim_t>(descriptorLimit, 1 << 20));
  const std::size_t usable = limit > reserve ? (limit - reserve) / 2 : 0;
  return std::clamp(usable, kFewestConnections, kMostConnections);
}

ConnectionTable::ConnectionTable(std::size_t bound)
    : bound_(std::max<std::size_t>(1, bound)),
      batch_(std::max<std::size_t>(1, bound_ / 8)) {
  open_.reserve(bound_ + 1);
}

std::vector<ConnectionActivity*> ConnectionTable::stalest(std::size_t count) const {
  std::vector<ConnectionActivity*> candidates;
  for (ConnectionActivity* candidate : open_) {
    if (!candidate->shutDown && mayBeClosed(*candidate)) candidates.push_back(candidate);
  }
  count = std::min(count, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                    candidates.end(), [](const ConnectionActivity* a, const ConnectionActivity* b) {
                      return lastProgress(*a) < lastProgress(*b);
                    });
  candidates.resize(count);
  return candidates;
}

bool ConnectionTable::roomLocked() const {
  // Each connection may hold two descriptors, an unfinished head one.
  return closing_ == 0 || 2 * open_.size() < 2 * bound_ + heads_;
}

bool ConnectionTable::hasRoom(std::size_t heads) {
  const std::lock_guard guard(lock_);
  heads_ = heads;
  const bool room = roomLocked();
  if (!room) roomWanted_ = true;
  return room;
}

void ConnectionTable::whenRoomReturns(std::function<void()> signal) {
  const std::lock_guard guard(lock_);
  roomReturned_ = std::move(signal);
}

void ConnectionTable::admit(ConnectionActivity& connection) {
  const std::lock_guard guard(lock_);
  // A batch at a time, so the choice is made once for many arrivals; new
  // ones never wait for those chosen to go.
  if (open_.size() - closing_ >= bound_) {
    for (ConnectionActivity* victim : stalest(batch_)) {
      shutdown(victim->socket.fd, SHUT_RDWR);
      victim->shutDown = true;
      ++closing_;
    }
  }
  open_.push_back(&connection);
}

void ConnectionTable::close(ConnectionActivity& connection) {
  std::function<void()> signal;
  {
    // Counted out before its descriptor is closed, so a shutdown never
    // reaches a descriptor number that has been reused.
    const std::lock_guard guard(lock_);
    const auto found = std::find(open_.begin(), open_.end(), &connection);
    if (found != open_.end()) {
      open_.erase(found);
      if (connection.shutDown) --closing_;
    }
    if (roomWanted_ && roomLocked()) {
      roomWanted_ = false;
      signal = roomReturned_;
    }
  }
  if (signal) signal();
  if (connection.shutDown || connection.abandoned) {
    const linger reset{1, 0};
    setsockopt(connection.socket.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  connection.socket.reset();
}

}  // namespace quorvel
