#pragma once
// The desktop's media controls (media keys, the shell's player widget) over
// MPRIS on the session bus: one service, org.mpris.MediaPlayer2.quorvel, from
// launch for the life of the player. Its state follows what the pages report
// of their player; its commands are handed to them.

#include <gio/gio.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace quorvel {

struct MediaControlsHooks {
  // A command for the pages' player: {"action": "play"} and the like.
  std::function<void(const nlohmann::json&)> control;
  std::function<void()> raise;
  std::function<void()> quit;
  // A file to drop into the player (OpenUri).
  std::function<void(const std::string&)> open;
};

struct MediaControls {
  // `origin` ("http://127.0.0.1:PORT") makes the pages' cover paths whole.
  MediaControls(GDBusConnection* bus, std::string desktopEntry, std::string origin,
                MediaControlsHooks hooks);
  ~MediaControls();
  MediaControls(const MediaControls&) = delete;
  MediaControls& operator=(const MediaControls&) = delete;

  // What the pages report: {"status": "playing"|"paused"|"stopped",
  // "track": {...}|null, "position": s, "duration": s, "volume": 0..1,
  // "canNext": b, "canPrevious": b, "seeked": b}.
  void follow(const nlohmann::json& report);

  // For the bus callbacks.
  GVariant* property(const char* interface, const char* name) const;
  bool setProperty(const char* name, GVariant* value);
  void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

 private:
  std::string trackPath() const;
  GVariant* metadata() const;
  double positionNow() const;
  void announce();

  GDBusConnection* bus_;
  std::string desktopEntry_;
  std::string origin_;
  MediaControlsHooks hooks_;
  guint owner_ = 0;
  guint rootObject_ = 0;
  guint playerObject_ = 0;

  // The pages' player as last reported; the position moves on by itself
  // while playing, from the moment it was reported.
  std::string status_ = "Stopped";
  nlohmann::json track_;
  double duration_ = 0;
  double position_ = 0;
  gint64 positionAt_ = 0;
  double volume_ = 1;
  bool canNext_ = false;
  bool canPrevious_ = false;
  bool reported_ = false;
  GVariant* announced_ = nullptr;  // the properties last signalled
};

}  // namespace quorvel
