// quorvel: the player window, or with --headless the bare server.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/headless_host.h"
#ifdef QUORVEL_HAVE_WINDOW
#include "shell/light_rendering.h"
#include "shell/player_window.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: quorvel [--headless] [FILE...]\n"
    "A music player for your music folder: QUORVEL_SIMULATION_DIR, else the\n"
    "desktop's music folder (XDG_MUSIC_DIR), else $HOME/Music.\n"
    "\n"
    "  FILE        audio files or folders to drop into the player; the first\n"
    "              one plays. A player already running takes them.\n"
    "  --headless  serve the player on 127.0.0.1 without a window; the page\n"
    "              address is printed on standard output\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment: QUORVEL_SIMULATION_DIR (music folder), QUORVEL_DIST_DIR (player pages),\n"
    "QUORVEL_TOOLS=path (use the ffprobe and ffmpeg found on PATH, not the bundled ones),\n"
    "QUORVEL_LOG=debug|info|warn (what is said on standard error; warn by default).\n";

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
  bool optionsEnded = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Anything after "--", and anything not looking like an option, names a
    // file (a path, or a URI as file managers pass them).
    if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
      files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument == "--version") {
      std::printf("quorvel %s\n", QUORVEL_VERSION);
      return 0;
    } else if (argument == "--headless") {
      headless = true;
    } else {
      std::fprintf(stderr, "quorvel: unknown option '%s'. Try 'quorvel --help'.\n", argv[i]);
      return 2;
    }
  }
  if (headless && !files.empty()) {
    // The headless host prints its address and nothing else: there is no
    // window to drop files into.
    std::fputs("quorvel: files can only be opened in the player window.\n", stderr);
    return 2;
  }

  if (!headless) {
#ifdef QUORVEL_HAVE_WINDOW
    // Settled before GTK starts: its renderer is chosen from the environment.
    quorvel::chooseLightProcessSettings();
    quorvel::nameSoundStreams();
    if (displayNamed() && quorvel::playerWindowAvailable()) {
      return quorvel::runPlayerWindow(argv[0], files);
    }
    std::fputs("quorvel: no display is available; running headless.\n", stderr);
#else
    std::fputs("quorvel: the player window was not built; running headless.\n", stderr);
#endif
    if (!files.empty()) std::fputs("quorvel: the files named are not opened.\n", stderr);
  }
  return quorvel::runHeadless();
}
