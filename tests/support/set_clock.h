#pragma once
// A clock a test sets itself: it stands where it was made until the test
// moves it on, so what a stretch of time decides is checked at once.

#include <atomic>
#include <chrono>
#include <memory>

#include "base/clock.h"

namespace quorvel::test {

struct SetClock {
  std::shared_ptr<std::atomic<Clock::time_point>> at =
      std::make_shared<std::atomic<Clock::time_point>>(std::chrono::steady_clock::now());

  // A Clock reading this one; it stays usable however the copies go.
  Clock clock() const {
    return Clock{[at = at] { return at->load(); }};
  }
  void advance(Clock::time_point::duration by) const { at->store(at->load() + by); }
};

}  // namespace quorvel::test
