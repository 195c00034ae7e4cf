#pragma once
// A request that has to wait (for the first scan, for a tool turn) waits on
// behalf of its client: while it waits its connection may be closed to make
// room like any other, and once the client has left the wait is given up.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel {

class WaitingClient {
 public:
  virtual ~WaitingClient() = default;
  // Marks the connection as waiting (true) or worked on again (false).
  virtual void waiting(bool now) = 0;
  // The client closed its end, reset it, or the connection was shut down.
  virtual bool left() = 0;
};

// How often a waiting request looks whether its client is still there.
inline constexpr std::chrono::milliseconds kClientCheck{250};

// Waits on `changed` (with `guard` held) until ready() holds; false when the
// client left first, which is noticed within kClientCheck. With no client
// (as for the scan's own threads) the wait is never given up.
template <typename Ready>
bool waitForClient(std::unique_lock<std::mutex>& guard, std::condition_variable& changed,
                   Ready ready, WaitingClient* client) {
  if (ready()) return true;
  if (client == nullptr) {
    changed.wait(guard, ready);
    return true;
  }
  client->waiting(true);
  bool met = false;
  while (!(met = changed.wait_for(guard, kClientCheck, ready)) && !client->left()) {
  }
  client->waiting(false);
  return met;
}

}  // namespace quorvel
