#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

std::string_view domainText(Domain domain) {
  switch (domain) {
    case Domain::launch:
      return "launch";
    case Domain::server:
      return "server";
    case Domain::http:
      return "http";
    case Domain::catalogue:
      return "catalogue";
    case Domain::media:
      return "media";
    case Domain::drops:
      return "drops";
    case Domain::research:
      return "research";
    case Domain::playback:
      return "playback";
  }
  return "";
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

void write(Level level, Domain domain, std::string_view message) {
  if (!enabled(level)) return;
  std::string line = "quorvel: ";
  line += levelText(level);
  line += " [";
  line += domainText(domain);
  line += "] ";
  // One line per call: a message never breaks the line it is written on.
  for (const char c : message) line += c == '\n' || c == '\r' ? ' ' : c;
  line += '\n';
  // One write, so lines of threads writing at once never interleave; errno
  // is left as the caller had it.
  const int saved = errno;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  errno = saved;
}

}  // namespace quorvel::log
