#pragma once
// What playing asks of the desktop besides the media controls: the computer
// kept from suspending while music plays, and a notification naming each
// new track while the window is in the background (the listener may turn
// it off).

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel {

struct PlayingSession {
  PlayingSession(GtkApplication* application, GtkWindow* window);
  ~PlayingSession();
  PlayingSession(const PlayingSession&) = delete;
  PlayingSession& operator=(const PlayingSession&) = delete;

  // A report of the pages' player (as MediaControls::follow takes it).
  void follow(const nlohmann::json& report, bool notifyTracks);

 private:
  GtkApplication* application_;
  GtkWindow* window_;
  guint inhibition_ = 0;
  std::string trackId_;
};

}  // namespace quorvel
