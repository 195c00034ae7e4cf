#pragma once
// What the window keeps between launches, in the user's state folder
// ($XDG_STATE_HOME/quorvel-player, else ~/.local/state/quorvel-player): the
// window frame in a key file, and the pages' remembered state in one small
// JSON document.

#include <gtk/gtk.h>

#include <string>

#include "base/failure.h"

namespace quorvel {

std::string windowStateFolder();

struct WindowFrame {
  int width = 0;  // 0: nothing usable was kept
  int height = 0;
  bool maximized = false;
  // A notification when the track changes while the window is in the
  // background; the listener may turn it off.
  bool trackNotifications = true;
};

WindowFrame savedWindowFrame();
// What failed when the frame could not be kept; the caller says it. A
// window with no size yet keeps nothing and does not fail.
Result<void> keepWindowFrame(GtkWindow* window, bool trackNotifications);

}  // namespace quorvel
