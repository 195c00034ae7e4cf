#include "catalogue/music_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "catalogue/user_dirs.h"
#include "names/path_text.h"

namespace quorvel {

std::optional<std::string> musicFolderFromEnvironment() {
  const char* configured = std::getenv("QUORVEL_SIMULATION_DIR");
  if (configured == nullptr || *configured == '\0') return std::nullopt;
  return standardizePath(configured);
}

std::string configuredMusicFolder() {
  if (std::optional<std::string> given = musicFolderFromEnvironment()) return std::move(*given);
  // The desktop's own music folder, where the desktop names one.
  return desktopMusicFolder().value_or(homeFolder() + "/Music");
}

std::string libraryRoot(const std::string& configured) {
  std::string path = configured;
  if (path.empty() || path.front() != '/') {
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    path = appendPathComponent(error ? "/" : current, path);
  }
  // Also tidies a home folder written with a trailing or doubled separator, which
  // would otherwise make every path under the root fail the confinement prefix.
  return resolveDots(path);
}

}  // namespace quorvel
