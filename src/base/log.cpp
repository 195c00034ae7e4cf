#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/descriptor.h"

namespace quorvel::log {
namespace {

std::string_view levelText(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warn:
      return "warn";
  }
  return "warn";
}

// Read once: the level is the launch environment's, like every setting.
Level leastLevel() {
  static const Level least = [] {
    const char* configured = std::getenv("QUORVEL_LOG");
    return levelNamed(configured != nullptr ? configured : "");
  }();
  return least;
}

}  // namespace

Level levelNamed(std::string_view name) {
  if (name == "debug") return Level::debug;
  if (name == "info") return Level::info;
  return Level::warn;
}

bool enabled(Level level) { return level >= leastLevel(); }

std::string name(std::string_view text) {
  if (text.size() <= kLongestName) return std::string(text);
  std::size_t end = kLongestName;
  // Not inside a UTF-8 character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

bool Throttle::allow(std::string_view kind) {
  const auto now = clock_.now();
  const std::lock_guard guard(lock_);
  // Kinds not seen for a second are forgotten, so the record stays small.
  if (last_.size() > 256) {
    std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= kEvery; });
  }
  const auto [found, added] = last_.try_emplace(std::string(kind), now);
  if (added) return true;
  if (now - found->second < kEvery) return false;
  found->second = now;
  return true;
}

void write(Level level, LogDomain domain, std::string_view message) {
  if (!enabled(level)) return;
  std::string line = "quorvel: ";
  line += levelText(level);
  line += " [";
  line += domain.name;
  line += "] ";
  // One line per call: a message never breaks the line it is written on,
  // and no control character in a name (an escape sequence, say) reaches
  // the terminal as such: each is written as \xNN.
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    // C1 controls are U+0080 to U+009F, written C2 80 to C2 9F.
    const bool c1 = c == 0xC2 && i + 1 < message.size() &&
                    (static_cast<unsigned char>(message[i + 1]) & 0xE0) == 0x80;
    if (c == '\n' || c == '\r') {
      line += ' ';
    } else if (c < 0x20 || c == 0x7F || c1) {
      const unsigned char shown = c1 ? static_cast<unsigned char>(message[++i]) : c;
      line += "\\x";
      line += hex[shown >> 4];
      line += hex[shown & 0x0F];
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  // The whole line in one write where the kernel takes it so, so lines of
  // threads writing at once do not interleave; errno is left as the caller
  // had it, and a standard error that takes nothing has no one to tell.
  [[maybe_unused]] const int failure = writeFully(STDERR_FILENO, line);
}

}  // namespace quorvel::log
