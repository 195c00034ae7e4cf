#include "server/connection_table.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "catalogue/parallel_for.h"

namespace quorvel {
namespace {

// A desktop player's window needs a few dozen connections at most; beyond
// this many, threads and the kernel's socket buffers cost more than any
// client gains.
constexpr std::size_t kMostConnections = 512;
constexpr std::size_t kFewestConnections = 16;
constexpr std::chrono::milliseconds kClosingWait{250};

rlim_t raisedDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

bool mayBeClosed(const ConnectionActivity& connection) {
  return connection.phase.load(std::memory_order_relaxed) != ConnectionPhase::working;
}

// An unfinished head counts from its accept: trickling bytes buys it nothing.
ConnectionActivity::Clock::time_point lastProgress(const ConnectionActivity& connection) {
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
  const std::size_t limit = descriptorLimit == RLIM_INFINITY
                                ? kMostConnections * 4
                                : static_cast<std::size_t>(std::min<rlim_t>(descriptorLimit, 1 << 20));
  const std::size_t usable = limit > reserve ? (limit - reserve) / 2 : 0;
  return std::clamp(usable, kFewestConnections, kMostConnections);
}

ConnectionTable::ConnectionTable()
    : bound_(connectionBound(raisedDescriptorLimit(), usableCores())),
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

void ConnectionTable::admit(ConnectionActivity& connection) {
  std::unique_lock guard(lock_);
  // Near the bound, the stalest connections are shut down a batch at a
  // time: they close at once on their own threads, and arrivals meanwhile
  // take the room kept for them instead of each waiting for one to go.
  // (Every connection being worked on: new ones are served all the same,
  // within the reserve.)
  if (closing_ == 0 && open_.size() + batch_ >= bound_) {
    for (ConnectionActivity* victim : stalest(batch_)) {
      shutdown(victim->fd, SHUT_RDWR);
      victim->shutDown = true;
      ++closing_;
    }
  }
  // The descriptors stay within the limit however fast new clients arrive.
  left_.wait_for(guard, kClosingWait, [this] { return open_.size() < bound_ || closing_ == 0; });
  open_.push_back(&connection);
}

bool ConnectionTable::leave(ConnectionActivity& connection) {
  bool shutDown = false;
  {
    const std::lock_guard guard(lock_);
    const auto found = std::find(open_.begin(), open_.end(), &connection);
    if (found == open_.end()) return false;
    open_.erase(found);
    shutDown = connection.shutDown;
    if (shutDown) --closing_;
  }
  left_.notify_all();
  return shutDown;
}

}  // namespace quorvel
