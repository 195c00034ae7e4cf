#include "shell/window_state.h"

#include "shell/state_files.h"

namespace quorvel {
namespace {

constexpr const char* kFrameGroup = "QuorvelPlayer";

std::string windowFramePath() { return windowStateFolder() + "/window.ini"; }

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
  frame.maximized = g_key_file_get_boolean(file, kFrameGroup, "maximized", nullptr);
  g_autoptr(GError) notifyError = nullptr;
  const gboolean notify =
      g_key_file_get_boolean(file, kFrameGroup, "track-notifications", &notifyError);
  frame.trackNotifications = notifyError != nullptr || notify != FALSE;
  return frame;
}

int keepWindowFrame(GtkWindow* window, bool trackNotifications) {
  WindowFrame frame;
  // GTK keeps the default size at the last size the user gave the window,
  // left unchanged while it is maximised: the size to come back to.
  gtk_window_get_default_size(window, &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window);
  if (frame.width <= 0 || frame.height <= 0) return 0;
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
