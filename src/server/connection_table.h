#pragma once
// Every open connection, from accept to close, kept within a bound taken
// from the descriptor limit: near it, those that have gone longest without
// progress (a head still unfinished, a stream its peer does not read) are
// shut down to make room, so a new request is still answered however many
// stalled clients hold connections.

#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "http/connection_activity.h"

namespace quorvel {

class ConnectionTable {
 public:
  // At most `bound` connections (connectionBound says how many the
  // descriptor limit allows).
  explicit ConnectionTable(std::size_t bound);

  // Whether a new connection may be taken now. Those shut down to make room
  // go within moments, but until they have, their descriptors count: room
  // is what the limit leaves, an unfinished head (`heads` of the open ones)
  // holding its socket only, any other connection also a file. When none is
  // closing, a new one is always taken (every connection is being worked
  // on: it is served all the same, within the reserve).
  bool hasRoom(std::size_t heads);
  // Counts the connection in. At the bound it first shuts the stalest ones
  // down a batch at a time, which ends their reads and writes so whoever
  // serves them closes them at once.
  void admit(ConnectionActivity& connection);
  // Counts the connection out and closes its descriptor. One shut down to
  // make room or given up by a writer is reset: its peer will never read
  // the unsent bytes, which would otherwise hold the kernel's memory.
  void close(ConnectionActivity& connection);

  std::size_t bound() const { return bound_; }

  // Called (outside the table's lock) whenever room comes back after
  // hasRoom() said there was none, so a waiting intake takes up at once.
  void whenRoomReturns(std::function<void()> signal);

 private:
  bool roomLocked() const;
  // Up to `count` connections that may be closed, those longest without progress first.
  std::vector<ConnectionActivity*> stalest(std::size_t count) const;

  std::mutex lock_;
  std::vector<ConnectionActivity*> open_;  // every connection not yet closed
  std::size_t closing_ = 0;                // of those, the ones shut down to make room
  std::size_t heads_ = 0;                  // of those, unfinished heads, as last told
  bool roomWanted_ = false;                // hasRoom() said no since room last came back
  std::function<void()> roomReturned_;
  std::size_t bound_;
  std::size_t batch_;  // shut down at once near the bound
};

// Connections the limit allows at once: each may hold its socket and one
// file, and a reserve stays for the listener, tool pipes, folder listings
// and the drop and cache files.
std::size_t connectionBound(rlim_t descriptorLimit, std::size_t cores);
// Raises the soft descriptor limit to the hard one; the soft limit after.
rlim_t raiseDescriptorLimit();

}  // namespace quorvel
