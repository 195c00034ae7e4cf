#pragma once
// The one thread that takes new connections and reads their heads: it drains
// the listen queue as fast as clients arrive and waits on every unfinished
// head at once, so a client that trickles its head or never sends it holds a
// descriptor but no thread, and an ordinary request is handed to a worker as
// soon as its head is in, however many such clients there are.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/descriptor.h"
#include "http/connection_activity.h"
#include "http/request.h"
#include "server/connection_table.h"

namespace quorvel {

class ConnectionIntake {
 public:
  // Called on the intake's thread for each connection whose head is in,
  // counted in the table and marked as being worked on; whoever serves it
  // ends with ConnectionTable::close.
  using Dispatch = std::function<void(std::shared_ptr<ConnectionActivity>, DedezUdirero)>;

  // A head not whole `headLimit` after its accept, as `clock` (which
  // outlives the intake) reads the time, is given up.
  ConnectionIntake(int listener, ConnectionTable& table, std::chrono::milliseconds headLimit,
                   const Clock& clock);
  ~ConnectionIntake();
  ConnectionIntake(const ConnectionIntake&) = delete;
  ConnectionIntake& operator=(const ConnectionIntake&) = delete;

  // Accepts and reads heads until stop() or until the listener fails for
  // good; the heads still unfinished then are closed unanswered.
  void run(const Dispatch& dispatch);
  // Shuts the listener down, wakes run() and returns once it has ended (at
  // once when it never began).
  void stop();

 private:
  struct Arriving;
  using ArrivingList = std::list<Arriving>;
  struct Arriving {
    std::shared_ptr<ConnectionActivity> activity;
    PartialHead head;
    std::size_t counted = 0;      // of its buffer, what headBytes_ holds for it
    bool watched = false;         // registered with the epoll set
    bool shed = false;            // closed over the budget; leaves the list after the round
    ArrivingList::iterator self;  // its own place, for the epoll set's events
  };

  // False when the listener failed for good.
  bool acceptWaiting(const Dispatch& dispatch);
  // Reads what the connection has; hands it over or closes it once that is
  // settled. False when it is gone from the list.
  bool readHead(ArrivingList::iterator connection, const Dispatch& dispatch);
  void closeArriving(ArrivingList::iterator connection);
  void unwatch(Arriving& connection);
  // Out of the epoll set, closed and its buffer freed; still in the list.
  void release(Arriving& connection);
  // Brings headBytes_ up to date with the connection's buffer.
  void count(Arriving& connection);
  void closeOverdueHeads();
  // Over the budget, closes the largest unfinished heads until it holds
  // again. They stay in the list, marked, until the round's events are
  // through (a later event may name one), then dropShedHeads takes them out.
  void shedLargestHeads();
  void dropShedHeads();
  // Hands the memory of heads that left back to the system once enough of
  // it is free.
  void returnFreedMemory();
  int millisecondsToWait() const;
  bool stopRequested();
  void wake();
  void watchListener(bool watched);

  const int listener_;
  ConnectionTable& table_;
  const std::chrono::milliseconds headLimit_;
  const Clock& clock_;
  Descriptor events_;  // the epoll set: the listener, the wake-up and every unfinished head
  Descriptor wake_;    // an eventfd stop() writes to
  // In the order of accept, so the first is always the next one due.
  ArrivingList arriving_;
  std::size_t headBytes_ = 0;   // buffers held by the unfinished heads
  std::size_t freedBytes_ = 0;  // of head buffers let go since memory was last returned
  bool listenerWatched_ = false;
  Clock::time_point listenerPausedUntil_{};

  std::mutex lock_;
  std::condition_variable ended_;
  bool stopping_ = false;
  bool running_ = false;
};

}  // namespace quorvel
