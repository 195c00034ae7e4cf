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
};

WindowFrame savedWindowFrame();
void keepWindowFrame(GtkWindow* window);

// Replaces the file in one step: a reader (or a crash) sees the old content
// or the new, never a part. False when it could not be written.
bool writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace quorvel
