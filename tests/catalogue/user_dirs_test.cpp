/*
 * Checks how the music folder is read from the desktop's user-dirs.dirs file and where that answer
 * ranks. The first test rewrites the file for each case and calls desktopMusicFolder again. The
 * second follows configuredMusicFolder as sources appear: Music under HOME, then the desktop's
 * folder, then QUORVEL_SIMULATION_DIR, each ahead of the one before.
 */
#include "catalogue/user_dirs.h"

#include <gtest/gtest.h>

#include "catalogue/music_folder.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

struct UserDirsCase {
  const char* file;  // the content of user-dirs.dirs
  std::optional<std::string> folder;
};

TEST(DesktopMusicFolder, ReadsXdgMusicDirAsTheDesktopWritesIt) {
  test::TempDir config;
  const test::ScopedEnv home("HOME", "/home/ann");
  const test::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  // Spaces around the name and the equals sign are accepted, escaped quotes and dollars lose their
  // backslash, and the last of several settings wins. $HOME counts only as a whole path component,
  // so $HOMEWORK/x is not a path under it.
  const UserDirsCase cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/ann/Musik"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR = \"$HOME/Sound/\"\n",
       "/home/ann/Sound"},
      {"XDG_MUSIC_DIR=\"/srv/music\"\n", "/srv/music"},
      {"XDG_MUSIC_DIR=\"$HOME/My \\\"Best\\\" \\$Songs\"\n", "/home/ann/My \"Best\" $Songs"},
      {"XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/New\"\n", "/home/ann/New"},
      // Turned off ("$HOME/"), unquoted, relative or unfinished values name no folder.
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=$HOME/Musik\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"Musik\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOME/Musik\n", std::nullopt},
      {"XDG_MUSIC_DIRS=\"$HOME/Musik\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    test::writeFile(config / "user-dirs.dirs", c.file);
    EXPECT_EQ(desktopMusicFolder(), c.folder) << c.file;
  }
}

TEST(DesktopMusicFolder, FallsBackToTheHomeConfigFolderAndToHomeMusic) {
  test::TempDir home;
  const test::ScopedEnv homeVariable("HOME", home.path());
  // Unset, so the file is looked for in .config under HOME.
  const test::ScopedEnv unsetConfig("XDG_CONFIG_HOME", std::nullopt);
  const test::ScopedEnv unsetMusic("QUORVEL_SIMULATION_DIR", std::nullopt);
  // Without a file the desktop names no folder; the fallback to Music comes from
  // configuredMusicFolder.
  EXPECT_EQ(desktopMusicFolder(), std::nullopt);
  EXPECT_EQ(configuredMusicFolder(), home.path() + "/Music");

  test::writeFile(home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  EXPECT_EQ(configuredMusicFolder(), home.path() + "/Musik");
  {
    // A relative XDG_CONFIG_HOME is ignored.
    const test::ScopedEnv relative("XDG_CONFIG_HOME", "elsewhere");
    EXPECT_EQ(configuredMusicFolder(), home.path() + "/Musik");
  }
  // The player's own setting comes first.
  const test::ScopedEnv configured("QUORVEL_SIMULATION_DIR", "/srv/songs");
  EXPECT_EQ(configuredMusicFolder(), "/srv/songs");
}

}  // namespace
}  // namespace quorvel
