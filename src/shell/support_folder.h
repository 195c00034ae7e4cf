#pragma once
// The player's support folder, where dropped files are kept:
// $XDG_DATA_HOME/quorvel-player, else ~/.local/share/quorvel-player.

#include <optional>
#include <string>

namespace quorvel {

// The player's folder of one kind in the user's base directories:
// $VARIABLE/quorvel-player where the variable is an absolute path (the base
// directory rules ignore a relative one), else HOME/underHome/quorvel-player.
std::string playerFolder(const char* variable, const std::string& home, const char* underHome);

// Absent when the account has no home folder to put it in.
std::optional<std::string> supportFolderPath();

// A support folder an older player made at ~/Library/Application
// Support/quorvel-player is moved to `support` (its drops with it), and the
// ~/Library folders it leaves empty are removed. Does nothing once moved.
void moveOldSupportFolder(const std::string& support);

}  // namespace quorvel
