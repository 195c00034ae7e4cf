#pragma once
// The player window: the GTK application with its menu, the fatal alert, and
// one window whose whole content is a web view on the local server. Built
// only when GTK 4 and WebKitGTK 6.0 are found (QUORVEL_HAVE_WINDOW).

namespace quorvel {

// True when GTK can open the default display; the caller runs headless
// otherwise. Safe to call before runPlayerWindow.
bool playerWindowAvailable();

// Runs the application with the player window until it ends; the process's
// exit status (0 after quitting or closing the window, 1 after a fatal alert).
// The arguments are the process's own; options are not read here.
int runPlayerWindow(int argc, char** argv);

}  // namespace quorvel
