#include "shell/support_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "names/path_text.h"
#include "shell/log_domain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

bool isFolder(const std::string& path) {
  struct stat entry {};
  return lstat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// The home folder, when there is one to keep files in.
std::optional<std::string> existingHome() {
  std::string home = homeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  struct stat entry {};
  if (home.empty() || stat(home.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode))
    return std::nullopt;
  return home;
}

// Renames, or where the two lie on different file systems copies and then
// removes the original. False (with the reason logged) when it stays.
bool moveEntry(const fs::path& from, const fs::path& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    log::warn(kLaunchLog,
              "could not move " + from.string() + " to " + to.string() + ": " + strerror(errno));
    return false;
  }
  std::error_code error;
  fs::copy(from, to, fs::copy_options::recursive, error);
  if (!error) fs::remove_all(from, error);
  if (error) {
    log::warn(kLaunchLog,
              "could not move " + from.string() + " to " + to.string() + ": " + error.message());
    return false;
  }
  return true;
}

// Removes the folder only when nothing is left in it.
void removeIfEmpty(const std::string& path) { rmdir(path.c_str()); }

}  // namespace

std::string playerFolder(const char* variable, const std::string& home, const char* underHome) {
  const char* configured = std::getenv(variable);
  const std::string base = configured != nullptr && configured[0] == '/'
                               ? std::string(configured)
                               : home + "/" + underHome;
  return base + "/quorvel-player";
}

std::optional<std::string> supportFolderPath() {
  const auto home = existingHome();
  if (!home) return std::nullopt;
  return playerFolder("XDG_DATA_HOME", *home, ".local/share");
}

void moveOldSupportFolder(const std::string& support) {
  const auto home = existingHome();
  if (!home) return;
  const std::string library = *home + "/Library";
  const std::string applicationSupport = library + "/Application Support";
  const std::string old = applicationSupport + "/quorvel-player";
  if (!isFolder(old) || old == support) return;

  std::error_code error;
  fs::create_directories(fs::path(support).parent_path(), error);
  if (!isFolder(support)) {
    if (moveEntry(old, support))
      log::info(kLaunchLog, "moved the support folder " + old + " to " + support);
  } else {
    // Both exist (a newer player ran, then an older one): the old drops join
    // the new ones; a name already there holds the same bytes.
    const fs::path oldDrops = fs::path(old) / "dropped";
    const fs::path newDrops = fs::path(support) / "dropped";
    fs::create_directories(newDrops, error);
    for (const auto& entry : fs::directory_iterator(oldDrops, error)) {
      const fs::path target = newDrops / entry.path().filename();
      if (fs::exists(fs::symlink_status(target))) {
        fs::remove(entry.path(), error);
      } else {
        moveEntry(entry.path(), target);
      }
    }
    removeIfEmpty(oldDrops.string());
    removeIfEmpty(old);
    if (isFolder(old)) log::warn(kLaunchLog, "left what else is in " + old + " in place");
  }
  // The folders an older player made for its own; anything else in them keeps them.
  removeIfEmpty(applicationSupport);
  removeIfEmpty(library);
}

}  // namespace quorvel
