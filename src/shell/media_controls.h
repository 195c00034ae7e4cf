#pragma once
// The desktop's media controls (media keys, the shell's player widget) over
// MPRIS on the session bus: one service, org.mpris.MediaPlayer2.quorvel, from
// launch for the life of the player. Its state follows what the pages report
// of their player; its commands are handed to them.

#include <gio/gio.h>

#include <functional>
#include <memory>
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
  // The file:// URL of the file behind a server address the pages report
  // (a track's media), empty when there is none.
  std::function<std::string(const std::string&)> fileUrl;
  // The file:// URL of a cover address's picture, handed to `ready` at once
  // or later on the main loop (not at all when there is none).
  std::function<void(const std::string&, std::function<void(const std::string&)> ready)> artUrl;
};

struct MediaControls {
  MediaControls(GDBusConnection* bus, std::string desktopEntry, MediaControlsHooks hooks);
  ~MediaControls();
  MediaControls(const MediaControls&) = delete;
  MediaControls& operator=(const MediaControls&) = delete;

  // What the pages report: {"status": "playing"|"paused"|"stopped",
  // "track": {...}|null, "position": s, "duration": s, "volume": 0..1,
  // "canNext": b, "canPrevious": b, "seeked": b, "shuffle": b,
  // "repeat": "off"|"all"|"one"}.
  void follow(const nlohmann::json& report);

  // For the bus callbacks.
  GVariant* property(const char* interface, const char* name) const;
  bool setProperty(const char* name, GVariant* value);
  void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

 private:
  std::string trackPath() const;
  GVariant* metadata() const;
  double positionNow() const;
  // The current track's file and cover as file:// URLs.
  void findFiles();
  void announce();

  GDBusConnection* bus_;
  std::string desktopEntry_;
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
  bool following_ = false;
  bool shuffle_ = false;
  std::string repeat_ = "off";
  std::string trackUrl_;  // file:// URLs of the current track and its cover
  std::string artUrl_;
  // Tells a cover found later whether these controls are still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GVariant* announced_ = nullptr;  // the properties last signalled
};

}  // namespace quorvel
