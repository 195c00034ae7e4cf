#pragma once
// A private home, page folder and music folder for one run of the real
// executable, and a way to run it to its end.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace quorvel::test {

struct Site {
  TempDir dir;
  std::string home = dir / "home";
  std::string pages = dir / "pages";
  std::string music = dir / "music";

  Site() {
    writeSamplePages(pages);
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(music);
  }
  // The default place, with XDG_DATA_HOME unset.
  std::string supportFolder() const { return home + "/.local/share/quorvel-player"; }
  // Nothing the executable writes reaches the real home folder.
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"HOME", home},
            {"XDG_DATA_HOME", std::nullopt},
            {"XDG_CACHE_HOME", std::nullopt},
            {"QUORVEL_DIST_DIR", pages},
            {"QUORVEL_SIMULATION_DIR", music}};
  }
};

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string standardOutput;
  std::string standardError;
};

// Runs the program with the arguments (argv[0] first) to its end; one that
// is still running after a minute is killed.
inline Finished runToEnd(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment) {
  TempDir outputs;
  const std::string outPath = outputs / "out";
  const std::string errPath = outputs / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const pid_t pid = spawnProcess(arguments, environment, &actions);
  posix_spawn_file_actions_destroy(&actions);
  Finished finished;
  if (pid < 0) return finished;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.standardOutput = readFile(outPath);
  finished.standardError = readFile(errPath);
  return finished;
}

// A copy of the executable in <dir>/bin, away from the build tree's pages.
inline std::string copiedExecutable(const std::string& dir) {
  std::filesystem::create_directories(dir + "/bin");
  const std::string copy = dir + "/bin/quorvel";
  std::filesystem::copy_file(QUORVEL_EXE_PATH, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace quorvel::test
