#pragma once
// Which folder is the music library: the one configured, and the root made of it.

#include <optional>
#include <string>

namespace quorvel {

// QUORVEL_SIMULATION_DIR standardised, or absent when it is unset or empty.
std::optional<std::string> musicFolderFromEnvironment();
// The configured library folder (QUORVEL_SIMULATION_DIR standardised, else
// the desktop's music folder, else $HOME/Music), read afresh on each call;
// the launch reads it once.
std::string configuredMusicFolder();
// The library root made of a configured folder: absolute, no trailing separator.
std::string libraryRoot(const std::string& configured);

}  // namespace quorvel
