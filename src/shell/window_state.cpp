#include "shell/window_state.h"

#include "base/log.h"
#include "shell/log_domain.h"
#include "shell/state_files.h"

namespace quorvel {
namespace {

constexpr const char* kFrameGroup = "QuorvelPlayer";

std::string windowFramePath() { return windowStateFolder() + "/window.ini"; }

// A true-or-false key; one that is missing, or (with a warning) not true or
// false, gives `fallback`.
bool flagOf(GKeyFile* file, const std::string& path, const char* key, bool fallback) {
  g_autoptr(GError) error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kFrameGroup, key, &error);
  if (error == nullptr) return value != FALSE;
  if (!g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND) &&
      !g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND)) {
    log::warn(kLaunchLog, path + ": dropped " + key + ", which is not true or false");
  }
  return fallback;
}

}  // namespace

std::string windowStateFolder() { return std::string(g_get_user_state_dir()) + "/quorvel-player"; }

WindowFrame savedWindowFrame() {
  WindowFrame frame;
  const std::string path = windowFramePath();
  const auto text = readStateFile(path);
  if (!text) return frame;
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_data(file, text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) {
    setAsideDamaged(path, "it is no key file");
    return frame;
  }
  g_autoptr(GError) widthError = nullptr;
  g_autoptr(GError) heightError = nullptr;
  int width = g_key_file_get_integer(file, kFrameGroup, "width", &widthError);
  int height = g_key_file_get_integer(file, kFrameGroup, "height", &heightError);
  // A hand-edited or damaged file must not open an unusable window.
  constexpr int kSmallest = 200;
  constexpr int kLargest = 16384;
  if (widthError == nullptr && heightError == nullptr && width >= kSmallest &&
      height >= kSmallest && width <= kLargest && height <= kLargest) {
    frame.width = width;
    frame.height = height;
  }
  frame.maximized = flagOf(file, path, "maximized", false);
  frame.trackNotifications = flagOf(file, path, "track-notifications", true);
  return frame;
}

Result<void> keepWindowFrame(GtkWindow* window, bool trackNotifications) {
  WindowFrame frame;
  // GTK keeps the default size at the last size the user gave the window,
  // left unchanged while it is maximised: the size to come back to.
  gtk_window_get_default_size(window, &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window);
  if (frame.width <= 0 || frame.height <= 0) return {};
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_integer(file, kFrameGroup, "width", frame.width);
  g_key_file_set_integer(file, kFrameGroup, "height", frame.height);
  g_key_file_set_boolean(file, kFrameGroup, "maximized", frame.maximized);
  g_key_file_set_boolean(file, kFrameGroup, "track-notifications", trackNotifications);
  gsize length = 0;
  g_autofree char* text = g_key_file_to_data(file, &length, nullptr);
  return writeFileAtomically(windowFramePath(), std::string(text, length));
}

}  // namespace quorvel
