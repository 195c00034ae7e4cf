#pragma once
// The desktop's own folder dialog (the file chooser portal where there is
// one), for the listener to choose a folder.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quorvel {

// Shows the dialog over `parent`, opened at `current`; `chosen` gets the
// folder's path once the listener chooses one (never on cancel).
void chooseFolder(GtkWindow* parent, const std::string& title, const std::string& current,
                  std::function<void(const std::string&)> chosen);

}  // namespace quorvel
