#pragma once
// What the window keeps between launches, in the user's state folder
// ($XDG_STATE_HOME/quorvel-player, else ~/.local/state/quorvel-player): the
// window frame in a key file, and the pages' remembered state in one small
// JSON document.

#include <gtk/gtk.h>

#include <string>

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
// 0, or the errno of the failed write.
int keepWindowFrame(GtkWindow* window, bool trackNotifications);

}  // namespace quorvel
