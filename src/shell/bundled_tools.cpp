/*
 * Picks ffprobe and ffmpeg as a pair: one missing bundled tool sends both to the PATH lookup.
 */
#include "shell/bundled_tools.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "media/tool_runner.h"

namespace quorvel {

namespace fs = std::filesystem;

std::optional<std::string> bundledToolsFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // The first parent_path drops the file name, the second its folder: /opt/q/bin/app gives
  // /opt/q/libexec/quorvel.
  const std::string folder = (executable.parent_path().parent_path() / "libexec/quorvel").string();
  for (const char* tool : {"ffprobe", "ffmpeg"}) {
    if (!isExecutableFile(folder + "/" + tool)) return std::nullopt;
  }
  return folder;
}

MediaTools launchTools() {
  const char* choice = std::getenv("QUORVEL_TOOLS");
  // Null is tested first, since a string_view cannot be built from it; any value but "path" is
  // ignored.
  if (choice != nullptr && std::string_view(choice) == "path") return mediaToolsOnPath();
  if (const auto folder = bundledToolsFolder()) return {*folder + "/ffprobe", *folder + "/ffmpeg"};
  return mediaToolsOnPath();
}

}  // namespace quorvel
