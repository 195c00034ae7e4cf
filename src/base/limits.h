#pragma once
// The time and count bounds the server keeps to, and the clock they are
// measured by. The launch sequence makes them once (the defaults, or what
// QUORVEL_LIMITS says) and hands them to whatever keeps each one; tests give
// short ones, or a clock of their own, instead of waiting out the real ones.

#include <chrono>
#include <cstddef>

#include "base/clock.h"

namespace quorvel {

struct Limits {
  // A media tool run is stopped after this long and counts as failed.
  std::chrono::milliseconds toolRun{20'000};
  // The whole head must have arrived this long after the connection was accepted.
  std::chrono::milliseconds headArrival{30'000};
  // A body must bring a good share of itself within each such stretch.
  std::chrono::milliseconds bodyStall{30'000};
  // A peer that takes no byte of an answer for this long is given up.
  std::chrono::milliseconds sendStall{60'000};
  // An idle thread of the worker pool waits this long for more work before it ends.
  std::chrono::milliseconds poolIdle{30'000};
  // Connections open at once; 0: as many as the descriptor limit allows.
  std::size_t connections = 0;
  // Folders of the music folder watched for changes at most; past it a watch
  // counts as refused, as past the system's own bound (fs.inotify.max_user_watches).
  // 0: the system's bound alone.
  std::size_t watches = 0;
  // Where not every folder can be watched, the music folder is read again this often.
  std::chrono::milliseconds rescanUnwatched{180'000};
  // A change to the music folder is acted on once the folder has been quiet this
  // long, so that an album being copied in becomes one new list.
  std::chrono::milliseconds changesQuiet{1'000};
  // What the deadlines above are read against; the steady clock unless a test gives its own.
  Clock clock;
};

}  // namespace quorvel
