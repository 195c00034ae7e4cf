#pragma once
// Diagnostics on standard error: a level, the subsystem it comes from and one line of text.
// QUORVEL_LOG=debug|info|warn chooses the least level written (warn unless set).
// Lines name paths, tools and reasons; never what a user's file holds.
// Control characters are written escaped.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"

namespace quorvel {

// The part of the program a line comes from, by the name the line shows.
// Each module declares its own (in its log_domain.h), so this file names none.
struct LogDomain {
  std::string_view name;
};

}  // namespace quorvel

namespace quorvel::log {

enum class Level { debug, info, warn };

// True when lines of this level are written: the text of a line nobody
// reads need not be built.
[[nodiscard]] bool enabled(Level level);
// Writes "quorvel: <level> [<domain>] <message>" as one line, whole even when
// other threads write at the same time.
void write(Level level, LogDomain domain, std::string_view message);

inline void debug(LogDomain domain, std::string_view message) {
  if (enabled(Level::debug)) write(Level::debug, domain, message);
}
inline void info(LogDomain domain, std::string_view message) {
  if (enabled(Level::info)) write(Level::info, domain, message);
}
inline void warn(LogDomain domain, std::string_view message) {
  write(Level::warn, domain, message);
}

// The least level written for a QUORVEL_LOG value (warn for anything unknown).
[[nodiscard]] Level levelNamed(std::string_view name);

// A name from outside (a dropped file's, say) for a log line: whole up to
// kLongestName bytes, else cut there (never inside a character) and marked
// with its full length.
inline constexpr std::size_t kLongestName = 256;
[[nodiscard]] std::string name(std::string_view text);

// Lets a line of each kind through at most once a second: a client that
// repeats a refused request thousands of times fills no log.
class Throttle {
 public:
  static constexpr std::chrono::seconds kEvery{1};
  explicit Throttle(Clock clock = {}) : clock_(std::move(clock)) {}
  [[nodiscard]] bool allow(std::string_view kind);

 private:
  const Clock clock_;
  std::mutex lock_;
  std::map<std::string, Clock::time_point, std::less<>> last_;
};

}  // namespace quorvel::log
