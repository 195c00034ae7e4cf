/*
 * Checks how the music folder is chosen from environment variables and how a configured path
 * becomes the library root. The first test changes the variables between calls and expects each
 * answer to follow, from a set folder down to Music under HOME. The second resolves relative paths
 * against a temporary working directory, which it has to put back.
 */
#include "catalogue/music_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace quorvel {
namespace {

TEST(ConfiguredMusicFolder, ReadsTheEnvironmentAfreshEachTime) {
  const test::ScopedEnv home("HOME", "/Users/me");
  test::TempDir noDesktopSettings;
  // An empty settings folder keeps the desktop's own music folder out of the answer.
  const test::ScopedEnv config("XDG_CONFIG_HOME", noDesktopSettings.path());
  {
    const test::ScopedEnv dir("QUORVEL_SIMULATION_DIR", "~/Songs/");
    EXPECT_EQ(configuredMusicFolder(), "/Users/me/Songs");
  }
  {
    const test::ScopedEnv dir("QUORVEL_SIMULATION_DIR", "/srv//music/./a/../b/");
    EXPECT_EQ(configuredMusicFolder(), "/srv/music/b");
  }
  {
    const test::ScopedEnv dir("QUORVEL_SIMULATION_DIR", "");
    EXPECT_EQ(configuredMusicFolder(), "/Users/me/Music");
  }
  const test::ScopedEnv dir("QUORVEL_SIMULATION_DIR", std::nullopt);
  EXPECT_EQ(configuredMusicFolder(), "/Users/me/Music");
}

TEST(LibraryRoot, IsAbsoluteWithoutTrailingSeparator) {
  test::TempDir work;
  std::filesystem::create_directories(work / "inner");
  // Canonical, since the system reports the working directory with links resolved and the expected
  // paths are built from it.
  const std::string cwd = std::filesystem::canonical(work / "inner").string();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/srv/music/", "/srv/music"},
      {"/home/me//Music", "/home/me/Music"},
      {"lib/./songs/", cwd + "/lib/songs"},
      {"../up", std::filesystem::path(cwd).parent_path().string() + "/up"},
  };
  for (const auto& [configured, expected] : cases) {
    EXPECT_EQ(libraryRoot(configured), expected) << configured;
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace quorvel
