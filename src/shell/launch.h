#pragma once
// The launch sequence shared by the window and the headless host.

#include <memory>
#include <optional>
#include <string>

#include "server/radio_server.h"

namespace quorvel {

inline constexpr std::uint16_t kPreferredPort = 4198;
inline constexpr const char* kDisplayName = "Quorvel";
// The desktop's name for the player: its desktop entry, metainfo and icon
// are named after it, and a running player is found by it.
inline constexpr const char* kApplicationId = QUORVEL_APP_ID;

// Where the library store is kept: $XDG_CACHE_HOME/quorvel-player, else
// ~/.cache/quorvel-player.
std::string cacheFolderPath();

// The port tried first: QUORVEL_PORT when it is a port number (0 lets the
// system choose), else kPreferredPort; a value that is no port number is
// said in the log and left aside.
std::uint16_t preferredPort();

// The server's bounds: the defaults of Limits, each one QUORVEL_LIMITS names
// ("tool=MS,head=MS,body=MS,send=MS,connections=N", any of them, in any
// order) replaced. An entry that is not one of these with a whole number
// above 0 is said in the log and left aside.
Limits launchLimits();

// QUORVEL_DIST_DIR when set, not empty and existing; else the bundled pages
// beside the executable (<exe dir>/../share/quorvel/app/dist) when they exist.
std::optional<std::string> resolveDistDirectory();

struct LaunchResult {
  std::shared_ptr<RadioServer> server;  // started; null on refusal
  std::string refusal;                  // the alert's informative text
};

// Support folder, page folder, server on the preferred port (or the fallback),
// start; on the launch's music folder, or the one given.
LaunchResult launchServer();
LaunchResult launchServer(const std::string& musicFolder);

// The informative text of a fatal refusal.
std::string refusalText(const std::string& message, const std::string& supportFolder);

}  // namespace quorvel
