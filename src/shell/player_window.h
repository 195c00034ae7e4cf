#pragma once
// The player window: the GTK application with its menu, the fatal alert, and
// one window whose whole content is a web view on the local server. Built
// only when GTK 4 and WebKitGTK 6.0 are found (QUORVEL_HAVE_WINDOW).

#include <string>
#include <vector>

namespace quorvel {

// Before any thread: the engine plays through the sound server from its web
// process, which starts from this process's environment. PULSE_PROP (unless
// the user set it) gives those streams the player's icon and application ID,
// beside the name GLib's application name gives them, so the desktop's sound
// settings show them as the player's.
void nameSoundStreams();

// True when GTK can open the default display; the caller runs headless
// otherwise. Safe to call before runPlayerWindow.
bool playerWindowAvailable();

// Runs the application with the player window until it ends, then ends the
// process itself, without returning: 0 after quitting or closing the window,
// 1 after a fatal alert. When a player is already running in the session,
// hands it the files (paths or URIs) and returns 0 at once.
int runPlayerWindow(const char* program, const std::vector<std::string>& files);

}  // namespace quorvel
