#include "shell/window_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/descriptor.h"

namespace quorvel {
namespace {

constexpr const char* kFrameGroup = "QuorvelPlayer";

std::string windowFramePath() { return windowStateFolder() + "/window.ini"; }

bool writeAll(int fd, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string windowStateFolder() { return std::string(g_get_user_state_dir()) + "/quorvel-player"; }

WindowFrame savedWindowFrame() {
  WindowFrame frame;
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, windowFramePath().c_str(), G_KEY_FILE_NONE, nullptr))
    return frame;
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
  return frame;
}

void keepWindowFrame(GtkWindow* window) {
  WindowFrame frame;
  // GTK keeps the default size at the last size the user gave the window,
  // left unchanged while it is maximised: the size to come back to.
  gtk_window_get_default_size(window, &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window);
  if (frame.width <= 0 || frame.height <= 0) return;
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_integer(file, kFrameGroup, "width", frame.width);
  g_key_file_set_integer(file, kFrameGroup, "height", frame.height);
  g_key_file_set_boolean(file, kFrameGroup, "maximized", frame.maximized);
  gsize length = 0;
  g_autofree char* text = g_key_file_to_data(file, &length, nullptr);
  writeFileAtomically(windowFramePath(), std::string(text, length));
}

bool writeFileAtomically(const std::string& path, const std::string& content) {
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(folder, 0700);
  std::string temporary = path + ".XXXXXX";
  Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) return false;
  // Flushed before the rename, so a crash just after it cannot leave an
  // empty file under the real name.
  bool written = writeAll(file.fd, content) && fsync(file.fd) == 0;
  written = file.close() && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace quorvel
