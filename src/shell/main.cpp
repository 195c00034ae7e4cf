// quorvel: the player window, or with --headless the bare server.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shell/bundled_tools.h"
#include "shell/headless_host.h"
#ifdef QUORVEL_HAVE_WINDOW
#include "shell/player_window.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: quorvel [--headless]\n"
    "A music player for the folder $HOME/Music (or QUORVEL_SIMULATION_DIR).\n"
    "\n"
    "  --headless  serve the player on 127.0.0.1 without a window; the page\n"
    "              address is printed on standard output\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment: QUORVEL_SIMULATION_DIR (music folder), QUORVEL_DIST_DIR (player pages),\n"
    "QUORVEL_TOOLS=path (use the ffprobe and ffmpeg found on PATH, not the bundled ones).\n";

#ifdef QUORVEL_HAVE_WINDOW
bool displayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--version") {
      std::printf("quorvel %s\n", QUORVEL_VERSION);
      return 0;
    }
    if (option == "--headless") {
      headless = true;
      continue;
    }
    std::fprintf(stderr, "quorvel: unknown option '%s'. Try 'quorvel --help'.\n", argv[i]);
    return 2;
  }

  // Both hosts start threads (the server's, the toolkit's): PATH is settled
  // before any of them.
  quorvel::preferBundledTools();

  if (!headless) {
#ifdef QUORVEL_HAVE_WINDOW
    if (displayNamed() && quorvel::playerWindowAvailable()) {
      return quorvel::runPlayerWindow(argc, argv);
    }
    std::fputs("quorvel: no display is available; running headless.\n", stderr);
#else
    std::fputs("quorvel: the player window was not built; running headless.\n", stderr);
#endif
  }
  return quorvel::runHeadless();
}
