#pragma once
// The connections being served, kept within a bound taken from the
// descriptor limit: past it, the one that has gone longest without progress
// is closed to make room, so a new request is still answered however many
// stalled clients hold connections.

#include <sys/resource.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "http/connection_activity.h"

namespace quorvel {

class ConnectionTable {
 public:
  // Raises the soft descriptor limit to the hard one and sizes the bound from it.
  ConnectionTable();

  // Counts the connection in. Near the bound it first shuts the stalest
  // ones down, which ends their reads and writes so their workers close
  // them; at the bound it waits a moment for them to go, so descriptors
  // stay within the limit. Called by one thread at a time.
  void admit(ConnectionActivity& connection);
  // Must come before the connection's descriptor is closed, so a shutdown
  // never reaches a descriptor number that has been reused. True when the
  // connection was shut down to make room.
  bool leave(ConnectionActivity& connection);

  std::size_t bound() const { return bound_; }

 private:
  // Up to `count` connections that may be closed, those longest without progress first.
  std::vector<ConnectionActivity*> stalest(std::size_t count) const;

  std::mutex lock_;
  std::condition_variable left_;
  std::vector<ConnectionActivity*> open_;  // every connection not yet closed
  std::size_t closing_ = 0;                // of those, the ones shut down to make room
  std::size_t bound_;
  std::size_t batch_;  // shut down at once near the bound
};

// Connections the limit allows at once: each may hold its socket and one
// file, and a reserve stays for the listener, tool pipes, folder listings
// and the drop and cache files.
std::size_t connectionBound(rlim_t descriptorLimit, std::size_t cores);

}  // namespace quorvel
