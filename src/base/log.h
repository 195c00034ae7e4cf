#pragma once
// Diagnostics on standard error: a level, the subsystem it comes from and one line of text.
// QUORVEL_LOG=debug|info|warn chooses the least level written (warn unless set).
// Lines name paths, tools and reasons; never what a user's file holds.

#include <string_view>

namespace quorvel::log {

enum class Level { debug, info, warn };

enum class Domain { launch, server, http, catalogue, media, drops, research, playback };

// True when lines of this level are written: the text of a line nobody
// reads need not be built.
[[nodiscard]] bool enabled(Level level);
// Writes "quorvel: <level> [<domain>] <message>" as one line, whole even when
// other threads write at the same time.
void write(Level level, Domain domain, std::string_view message);

inline void debug(Domain domain, std::string_view message) {
  if (enabled(Level::debug)) write(Level::debug, domain, message);
}
inline void info(Domain domain, std::string_view message) {
  if (enabled(Level::info)) write(Level::info, domain, message);
}
inline void warn(Domain domain, std::string_view message) { write(Level::warn, domain, message); }

// The least level written for a QUORVEL_LOG value (warn for anything unknown).
[[nodiscard]] Level levelNamed(std::string_view name);

}  // namespace quorvel::log
