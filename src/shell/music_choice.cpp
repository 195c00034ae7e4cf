/*
 * Keeps the chosen music folder as a one-line file and checks it again on each read, so a launch
 * passes over a damaged choice and takes the configured folder.
 */
#include "shell/music_choice.h"

#include <optional>
#include <utility>

#include "catalogue/music_folder.h"
#include "names/path_text.h"
#include "shell/state_files.h"
#include "shell/support_folder.h"

namespace quorvel {
namespace {

std::string choicePath() { return playerStateFolder() + "/music-folder"; }

}  // namespace

std::string playerStateFolder() {
  return playerFolder("XDG_STATE_HOME", homeFolder(), ".local/state");
}

std::optional<std::string> chosenMusicFolder() {
  auto text = readStateFile(choicePath());
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  // Judged after trailing line ends are stripped: "/srv/music\n" passes as "/srv/music", while
  // "music\n", a lone newline or two lines of text count as no choice.
  if (text->empty() || text->front() != '/' || text->find('\n') != std::string::npos ||
      text->find('\0') != std::string::npos) {
    setAsideDamaged(choicePath(), "it names no folder");
    return std::nullopt;
  }
  return text;
}

Result<void> keepChosenMusicFolder(const std::string& folder) {
  return writeFileAtomically(choicePath(), folder + "\n");
}

std::string launchMusicFolder() {
  // When the environment gives a folder, the kept file is not even read, so a damaged one stays
  // untouched.
  if (std::optional<std::string> given = musicFolderFromEnvironment()) return std::move(*given);
  if (auto chosen = chosenMusicFolder()) return *chosen;
  return configuredMusicFolder();
}

}  // namespace quorvel
