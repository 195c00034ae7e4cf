#include "shell/bundled_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

bool isExecutableFile(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> bundledToolsFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const std::string folder = (executable.parent_path().parent_path() / "libexec/quorvel").string();
  // A colon would split the folder into two PATH entries.
  if (folder.find(':') != std::string::npos) return std::nullopt;
  for (const char* tool : {"ffprobe", "ffmpeg"}) {
    if (!isExecutableFile(folder + "/" + tool)) return std::nullopt;
  }
  return folder;
}

void preferBundledTools() {
  const char* choice = std::getenv("QUORVEL_TOOLS");
  if (choice != nullptr && std::string_view(choice) == "path") return;
  const auto folder = bundledToolsFolder();
  if (!folder) return;
  const char* path = std::getenv("PATH");
  // An unset or empty PATH means /usr/bin:/bin to the tool lookup; it keeps
  // meaning that behind the bundled folder.
  const std::string rest = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  setenv("PATH", (*folder + ":" + rest).c_str(), 1);
}

}  // namespace quorvel
