/*
 * Turns the environment and the player's folders into a started RadioServer, or into a refusal
 * text that can be shown to the listener. launchServer settles the support folder first, then the
 * pages, then the server with its port and limits, and stops at the first of these it can't do
 * without. Bad values in QUORVEL_PORT and QUORVEL_LIMITS are only logged, so a mistyped setting
 * doesn't keep the player from starting.
 */
#include "shell/launch.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/descriptor.h"
#include "base/log.h"
#include "catalogue/music_folder.h"
#include "names/path_text.h"
#include "shell/bundled_tools.h"
#include "shell/log_domain.h"
#include "shell/music_choice.h"
#include "shell/support_folder.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The bundled pages: <exe dir>/../share/quorvel/app/dist, in the build tree
// and after installing alike.
std::optional<std::string> bundledPages() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // The first parent_path drops the file name and the second its folder: /opt/q/bin/quorvel gives
  // /opt/q, so the pages are sought in /opt/q/share/quorvel/app/dist.
  const std::string pages =
      (executable.parent_path().parent_path() / "share/quorvel/app/dist").string();
  if (!pathExists(pages)) return std::nullopt;
  return pages;
}

}  // namespace

std::string cacheFolderPath() { return playerFolder("XDG_CACHE_HOME", homeFolder(), ".cache"); }

std::uint16_t preferredPort() {
  const char* configured = std::getenv("QUORVEL_PORT");
  if (configured == nullptr || *configured == '\0') return kPreferredPort;
  const std::string_view text(configured);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed and fit a port: "80a" stops early at the "a", "70000" parses
  // but is above 65535, and "-1" is refused because the target is unsigned.
  if (error == std::errc() && end == text.data() + text.size() && value <= 65535) {
    return static_cast<std::uint16_t>(value);
  }
  log::warn(kLaunchLog, "QUORVEL_PORT is not a port number (0 to 65535); trying " +
                                     std::to_string(kPreferredPort) + " first");
  return kPreferredPort;
}

Limits launchLimits() {
  Limits limits;
  const char* configured = std::getenv("QUORVEL_LIMITS");
  if (configured == nullptr) return limits;
  const std::string_view text(configured);
  std::size_t at = 0;
  // Runs while at <= size, since the last entry has no comma after it. For "tool=500,,idle=x" (16
  // characters) the entries are "tool=500", an empty one that is skipped, and "idle=x"; at then
  // becomes 17 and the loop ends. A name given twice keeps its later value.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view entry = text.substr(at, comma - at);
    at = comma + 1;
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    const std::string_view number =
        equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An entry without "=" leaves number empty, and that, trailing characters, overflow and 0 all
    // make whole false. Each branch below tests whole, so such an entry falls through to the
    // warning and its default stays.
    const bool whole = !number.empty() && error == std::errc() &&
                       end == number.data() + number.size() && value > 0;
    const std::chrono::milliseconds milliseconds(whole ? static_cast<std::int64_t>(value) : 0);
    if (whole && name == "tool") {
      limits.toolRun = milliseconds;
    } else if (whole && name == "head") {
      limits.headArrival = milliseconds;
    } else if (whole && name == "body") {
      limits.bodyStall = milliseconds;
    } else if (whole && name == "send") {
      limits.sendStall = milliseconds;
    } else if (whole && name == "idle") {
      limits.poolIdle = milliseconds;
    } else if (whole && name == "connections") {
      // connections and watches are plain counts, so they take value itself and not the
      // milliseconds made from it.
      limits.connections = static_cast<std::size_t>(value);
    } else if (whole && name == "watches") {
      limits.watches = static_cast<std::size_t>(value);
    } else if (whole && name == "rescan") {
      limits.rescanUnwatched = milliseconds;
    } else if (whole && name == "quiet") {
      limits.changesQuiet = milliseconds;
    } else {
      log::warn(kLaunchLog,
                "QUORVEL_LIMITS: \"" + std::string(entry) + "\" is not a limit; left aside");
    }
  }
  return limits;
}

std::optional<std::string> resolveDistDirectory() {
  if (const char* configured = std::getenv("QUORVEL_DIST_DIR")) {
    // Used as given: neither made absolute nor checked to be a folder.
    if (*configured != '\0' && pathExists(configured)) return std::string(configured);
  }
  return bundledPages();
}

std::string refusalText(const std::string& message, const std::string& supportFolder) {
  return message + " Nothing was written to " + supportFolder + ".";
}

LaunchResult launchServer() { return launchServer(launchMusicFolder()); }

LaunchResult launchServer(const std::string& musicFolder) {
  const auto supportFolder = supportFolderPath();
  if (!supportFolder) {
    // Written out here and not built by refusalText, which needs a support folder to name.
    return {nullptr,
            "The player keeps its files in your home folder, and this account has none. "
            "Nothing was written."};
  }
  const std::string& support = *supportFolder;
  // Goes before create_directories, so the move is tried before this launch makes a new folder in
  // that place.
  moveOldSupportFolder(support);
  std::error_code error;
  fs::create_directories(support, error);
  // Not a refusal: the launch goes on with the same path even if the folder could not be made.
  if (error) log::warn(kLaunchLog, "could not make " + support + ": " + error.message());

  const auto pages = resolveDistDirectory();
  if (!pages) return {nullptr, refusalText("The player pages are missing from this app.", support)};

  // Dropped files get a subfolder of the support folder, while the cache has a folder of its own
  // outside this path's control.
  Paths paths{libraryRoot(musicFolder), *pages, support, support + "/dropped", cacheFolderPath()};
  auto server =
      RadioServer::create(preferredPort(), std::move(paths), launchTools(), launchLimits());
  if (!server) {
    return {nullptr, refusalText("The player could not open an address on this machine.", support)};
  }
  server->start();
  return {std::move(server), ""};
}

}  // namespace quorvel
