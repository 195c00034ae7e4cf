#pragma once
// The music folder the listener chose in the window, kept in the player's
// state folder ($XDG_STATE_HOME/quorvel-player, else
// ~/.local/state/quorvel-player) as one line, and used at every launch unless
// QUORVEL_SIMULATION_DIR names a folder.

#include <optional>
#include <string>

#include "base/failure.h"

namespace quorvel {

std::string playerStateFolder();

// Absent when none was chosen (or what was kept is no absolute path).
std::optional<std::string> chosenMusicFolder();
// What failed when the folder could not be kept; the caller says it.
Result<void> keepChosenMusicFolder(const std::string& folder);

// The music folder of a launch: QUORVEL_SIMULATION_DIR, else the chosen
// one, else the desktop's music folder, else ~/Music.
std::string launchMusicFolder();

}  // namespace quorvel
