#pragma once
// The time the server's deadlines and limits are measured by. The launch
// sequence leaves it the system's steady clock; a test gives one it sets
// itself, so what the passing of a stretch decides is checked without
// waiting that stretch out.

#include <chrono>
#include <functional>

namespace quorvel {

struct Clock {
  using time_point = std::chrono::steady_clock::time_point;

  // What now() reads; empty: the system's steady clock.
  std::function<time_point()> read;

  [[nodiscard]] time_point now() const { return read ? read() : std::chrono::steady_clock::now(); }
};

}  // namespace quorvel
