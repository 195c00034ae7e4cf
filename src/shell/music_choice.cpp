#include "shell/music_choice.h"

#include <cstdlib>

#include "catalogue/library.h"
#include "shell/state_files.h"

namespace quorvel {
namespace {

std::string choicePath() { return playerStateFolder() + "/music-folder"; }

}  // namespace

std::string playerStateFolder() {
  // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string base =
      state != nullptr && state[0] == '/' ? std::string(state) : homeFolder() + "/.local/state";
  return base + "/quorvel-player";
}

std::optional<std::string> chosenMusicFolder() {
  auto text = readStateFile(choicePath());
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  if (text->empty() || text->front() != '/' || text->find('\n') != std::string::npos ||
      text->find('\0') != std::string::npos) {
    setAsideDamaged(choicePath(), "it names no folder");
    return std::nullopt;
  }
  return text;
}

int keepChosenMusicFolder(const std::string& folder) {
  return writeFileAtomically(choicePath(), folder + "\n");
}

std::string launchMusicFolder() {
  const char* configured = std::getenv("QUORVEL_SIMULATION_DIR");
  if (configured != nullptr && *configured != '\0') return configuredMusicFolder();
  if (auto chosen = chosenMusicFolder()) return *chosen;
  return configuredMusicFolder();
}

}  // namespace quorvel
