#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

namespace quorvel {

// The milliseconds left from `now` until a deadline, as poll() takes them:
// rounded up, so a wait never ends just before its deadline, and 0 once it passed.
inline int millisecondsUntil(
    std::chrono::steady_clock::time_point deadline,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace quorvel
