#include "catalogue/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "names/path_text.h"

namespace quorvel {
namespace {

constexpr std::string_view kMusicKey = "XDG_MUSIC_DIR";
constexpr std::string_view kHomeVariable = "$HOME";

std::string configFolder() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured != nullptr && configured[0] == '/') return configured;
  return homeFolder() + "/.config";
}

std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// One line's folder: XDG_MUSIC_DIR="$HOME/Musik" or XDG_MUSIC_DIR="/srv/music",
// shell-quoted as the file's writers quote it. Anything else names none.
std::optional<std::string> musicFolderOf(std::string_view line) {
  line = withoutBlanks(line);
  if (line.substr(0, kMusicKey.size()) != kMusicKey) return std::nullopt;
  line = withoutBlanks(line.substr(kMusicKey.size()));
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = withoutBlanks(line.substr(1));
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      closed = true;
      break;
    }
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  if (!closed) return std::nullopt;
  std::string folder;
  if (value.substr(0, kHomeVariable.size()) == kHomeVariable) {
    std::string rest = value.substr(kHomeVariable.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // $HOMEWORK is no home
    folder = homeFolder() + rest;
  } else if (!value.empty() && value.front() == '/') {
    folder = value;
  } else {
    return std::nullopt;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string home = homeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // "$HOME/" is how the file turns a folder off: no folder, not the whole home.
  if (folder == home) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> desktopMusicFolder() {
  std::ifstream file(configFolder() + "/user-dirs.dirs");
  std::optional<std::string> folder;
  std::string line;
  // The last mention wins, as when the file is read by a shell.
  while (std::getline(file, line)) {
    if (auto found = musicFolderOf(line)) folder = found;
  }
  return folder;
}

}  // namespace quorvel
