/*
 * Turns player reports into two desktop effects: a suspend inhibition held while the status is
 * "playing", and a low-priority notification for a new track. Each report is compared with what
 * the last one left, the inhibition's cookie and the track's ID, so repeats neither stack
 * inhibitions nor notify again. The application pointer is kept without a reference and used in
 * the destructor, so it must outlive this object.
 */
#include "shell/playing_session.h"

namespace quorvel {
namespace {

constexpr const char* kNotificationId = "track";

// A missing key or a value of another type reads as empty, so a malformed report does not throw
// here.
std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto value = object.find(key);
  return value != object.end() && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

PlayingSession::PlayingSession(GtkApplication* application, GtkWindow* window)
    : application_(application), window_(window) {}

PlayingSession::~PlayingSession() {
  if (inhibition_ != 0) gtk_application_uninhibit(application_, inhibition_);
}

void PlayingSession::follow(const nlohmann::json& report, bool notifyTracks) {
  const bool playing = text(report, "status") == "playing";
  if (playing && inhibition_ == 0) {
    // GTK returns 0 when it cannot inhibit; the next playing report then tries again.
    inhibition_ = gtk_application_inhibit(application_, window_, GTK_APPLICATION_INHIBIT_SUSPEND,
                                          "Playing music");
  } else if (!playing && inhibition_ != 0) {
    gtk_application_uninhibit(application_, inhibition_);
    inhibition_ = 0;
  }

  const nlohmann::json track = report.contains("track") ? report["track"] : nlohmann::json();
  const std::string id = text(track, "id");
  const bool changed = !id.empty() && id != trackId_;
  // Stored before the checks below: a track first reported while paused is not announced when it
  // later plays.
  trackId_ = id;
  // Only a track that starts playing while the listener looks elsewhere.
  if (!changed || !playing || !notifyTracks || gtk_window_is_active(window_)) return;
  const std::string title = text(track, "title");
  g_autoptr(GNotification) notification = g_notification_new(title.empty() ? id.c_str() : title.c_str());
  std::string body = text(track, "artist");
  const std::string album = text(track, "album");
  // Artist "A" and album "B" give "A — B"; without an artist the body is just "B".
  if (!album.empty()) body += body.empty() ? album : " \u2014 " + album;
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  g_autoptr(GIcon) icon = g_themed_icon_new(g_application_get_application_id(G_APPLICATION(application_)));
  g_notification_set_icon(notification, icon);
  g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_LOW);
  // One notification at a time: each new track's takes the place of the last.
  g_application_send_notification(G_APPLICATION(application_), kNotificationId, notification);
}

}  // namespace quorvel
