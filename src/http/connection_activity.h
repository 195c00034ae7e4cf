#pragma once
// What one connection is doing and when it last made progress. The body
// reader and the writer it is handed to keep it up to date; the server reads
// it to choose which connection to close when too many are open.

#include <atomic>
#include <chrono>

#include "base/clock.h"
#include "base/descriptor.h"
#include "base/waiting_client.h"

namespace quorvel {

enum class ConnectionPhase {
  head,     // the head is still arriving; judged from the moment of accept
  body,     // a body is arriving
  working,  // the request is being worked on: never chosen for closing
  waiting,  // it waits for the scan or a tool turn, judged from when it began to
  sending,  // an answer is going out
};

struct ConnectionActivity : WaitingClient {
  ConnectionActivity(Descriptor connection, const Clock& moments)
      : socket(std::move(connection)), clock(moments) {}

  void waiting(bool now) override {
    enter(now ? ConnectionPhase::waiting : ConnectionPhase::working);
  }
  // Its end of file, a reset, or a shutdown to make room. A client that
  // sends more (a pipelined request) is still there.
  bool left() override;

  // Closed by whoever serves the connection last, once the server's table has let it go.
  Descriptor socket;
  // What its moments are read from: the server's clock, which outlives it.
  const Clock& clock;
  const Clock::time_point accepted = clock.now();
  std::atomic<ConnectionPhase> phase{ConnectionPhase::head};
  std::atomic<Clock::time_point::rep> lastProgress{accepted.time_since_epoch().count()};
  bool shutDown = false;  // shut down to make room (kept by the server's table)
  // A write gave up on the peer (it took nothing for the send time limit).
  std::atomic<bool> abandoned{false};

  void enter(ConnectionPhase next) {
    phase.store(next, std::memory_order_relaxed);
    noteProgress();
  }
  void noteProgress() {
    lastProgress.store(clock.now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  Clock::time_point progressedAt() const {
    return Clock::time_point(
        Clock::time_point::duration(lastProgress.load(std::memory_order_relaxed)));
  }
};

}  // namespace quorvel
