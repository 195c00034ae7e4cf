#pragma once
// The desktop's own music folder, as the user's desktop settings name it
// (XDG_MUSIC_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/.config/user-dirs.dirs), read afresh on each call.

#include <optional>
#include <string>

namespace quorvel {

// Absent when the file is missing, names no music folder, or names the home
// folder itself (the way the file says a folder is not in use).
std::optional<std::string> desktopMusicFolder();

}  // namespace quorvel
