#pragma once
// The player window: the GTK application with its menu, the fatal alert, and
// one window whose whole content is a web view on the local server. Built
// only when GTK 4 and WebKitGTK 6.0 are found (QUORVEL_HAVE_WINDOW).

#include <string>
#include <vector>

namespace quorvel {

// True when GTK can open the default display; the caller runs headless
// otherwise. Safe to call before runPlayerWindow.
bool playerWindowAvailable();

// Runs the application with the player window until it ends, then ends the
// process itself, without returning: 0 after quitting or closing the window,
// 1 after a fatal alert. When a player is already running in the session,
// hands it the files (paths or URIs) and returns 0 at once.
int runPlayerWindow(const char* program, const std::vector<std::string>& files);

}  // namespace quorvel
