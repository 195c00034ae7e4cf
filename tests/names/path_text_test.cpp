/*
 * Pins path handling that works on text: confining a requested path to the music root, turning a
 * full path back into a relative one, tidying and splitting paths, and percent-encoding. Most
 * expectations need no file on disk, because dots, slashes and tildes are resolved in the string
 * itself. The exceptions are the home-folder tests, which depend on HOME and the password database
 * and so set the variable for their own scope first.
 */
#include "names/path_text.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "support/test_support.h"

namespace quorvel {
namespace {

const std::string root = "/Users/me/Music";

struct ConfineCase {
  std::string request;
  std::optional<std::string> expected;
};

TEST(SafeLocalPath, ConfinesRequestPathsToTheRoot) {
  // The decision rests on the resolved text, not on whether the request contains "..":
  // "Act/../../x.mp3" resolves to /Users/me/x.mp3 and is refused, while "../Music/x.mp3" lands
  // back inside. A result equal to the root itself is refused too. The last row needs its explicit
  // length of 16, since a plain literal would end at the NUL and test only "x.mp3".
  const ConfineCase cases[] = {
      {"Act/Album/01.flac", root + "/Act/Album/01.flac"},
      {"/Act/01.flac", root + "/Act/01.flac"},  // absolute paths are read as relative
      {"//Act///01.flac", root + "/Act/01.flac"},
      {"a/../b.mp3", root + "/b.mp3"},
      {"Act/", root + "/Act"},
      {"./Act/./x.mp3", root + "/Act/x.mp3"},
      {"~/x.mp3", root + "/~/x.mp3"},  // no tilde expansion inside the library
      {"Sigur Rós/Ágætis byrjun/01 – Intro.flac",
       root + "/Sigur Rós/Ágætis byrjun/01 – Intro.flac"},
      {"..flac", root + "/..flac"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
      {"Act/..", std::nullopt},
      {"../Music2/x.mp3", std::nullopt},
      {"../Music/x.mp3", root + "/x.mp3"},  // climbs out and back in: the text lies inside
      {"Act/../../x.mp3", std::nullopt},
      {"../../../../etc/passwd", std::nullopt},
      {"/../../etc/passwd", std::nullopt},
      {"../Musical/x.mp3", std::nullopt},  // a sibling sharing the root's name as a prefix
      {std::string("x.mp3\0/../../etc", 16), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeLocalPath(root, c.request), c.expected) << "request: [" << c.request << "]";
  }
}

TEST(SafeLocalPath, ComparesTheRootCaseSensitively) {
  // /Users/me/music differs from the root in case alone and is still refused, even though some
  // file systems would open the same folder.
  EXPECT_EQ(safeLocalPath(root, "../music/x.mp3"), std::nullopt);
  EXPECT_EQ(safeLocalPath(root, "../MUSIC/x.mp3"), std::nullopt);
}

TEST(RelativeToRoot, StripsOnlyTheRootFollowedByASeparator) {
  EXPECT_EQ(relativeToRoot(root, root + "/Act/01.flac"), "Act/01.flac");
  // The root's text is followed by "al" here, not by a slash, so nothing is stripped.
  EXPECT_EQ(relativeToRoot(root, "/Users/me/Musical/01.flac"), "/Users/me/Musical/01.flac");
  // The root itself has no separator after it, so it comes back whole, not as an empty string.
  EXPECT_EQ(relativeToRoot(root, root), root);
  EXPECT_EQ(relativeToRoot(root, "elsewhere/x.flac"), "elsewhere/x.flac");
}

// The file system's root as the music folder: every path lies under it.

TEST(SafeLocalPath, TheFileSystemsRootHoldsEveryPath) {
  // This root already ends in its separator; a check that appended another slash would look for
  // "//" and match nothing.
  EXPECT_EQ(safeLocalPath("/", "home/me/Music/x.mp3"), "/home/me/Music/x.mp3");
  // ".." cannot climb above "/", so the request stays inside and is accepted.
  EXPECT_EQ(safeLocalPath("/", "../etc/x.mp3"), "/etc/x.mp3");
  EXPECT_EQ(safeLocalPath("/", ""), std::nullopt);
  EXPECT_EQ(relativeToRoot("/", "/Act/01.flac"), "Act/01.flac");
  EXPECT_EQ(relativeToRoot("/", "/"), "/");
}

TEST(ExtensionOf, LowerCasesTheExtensionOfTheLastComponent) {
  // Trailing slashes are dropped before the last component is taken, which is why
  // "Album/Track.mp3/" still gives ".mp3".
  const std::pair<std::string, std::string> cases[] = {
      {"A/B/Track.FLAC", ".flac"},
      {"Track", ""},
      {"a.tar.GZ", ".gz"},
      {"Album.v2/Track", ""},  // a dot in a folder name is not an extension
      {"Album/Track.mp3/", ".mp3"},
      {".flac", ""},  // a dot-name has no extension
      {"Act/.hidden", ""},
      {"Track.", ""},
      {"..", ""},
      {"", ""},
      {"/", ""},
      {"Piste.ÉTÉ", ".été"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(extensionOf(path), expected) << path;
}

TEST(EncodeURIComponent, MatchesTheECMAScriptFunction) {
  EXPECT_EQ(encodeURIComponent(""), "");
  EXPECT_EQ(encodeURIComponent("()!*'~-._AZaz09"), "()!*'~-._AZaz09");
  EXPECT_EQ(encodeURIComponent("Act/01 Song.flac"), "Act%2F01%20Song.flac");
  // Each UTF-8 byte is escaped by itself, so this one letter, bytes C3 A9, becomes two escapes.
  EXPECT_EQ(encodeURIComponent("é"), "%C3%A9");
  EXPECT_EQ(encodeURIComponent("a+b&c=d?e#f%g"), "a%2Bb%26c%3Dd%3Fe%23f%25g");
  EXPECT_EQ(encodeURIComponent("😀–"), "%F0%9F%98%80%E2%80%93");
  EXPECT_EQ(encodeURIComponent("bad\xFF"), "bad\xFF");  // cannot be encoded: unchanged
}

TEST(PathText, StandardizesLikeThePlatform) {
  const test::ScopedEnv home("HOME", "/Users/me");
  // The tilde is expanded before dots are resolved: "~/../x" becomes /Users/me/../x, then
  // /Users/x. A surplus ".." is dropped from an absolute path but kept in a relative one, and an
  // unknown user's tilde stays as written.
  const std::pair<std::string, std::string> cases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"/", "/"},
      {"a/../../b", "../b"},
      {"~", "/Users/me"},
      {"~/Songs/", "/Users/me/Songs"},
      {"~/../x", "/Users/x"},
      {"/a/~", "/a/~"},
      {"~nosuchuser-quorvel/x", "~nosuchuser-quorvel/x"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(standardizePath(path), expected) << path;
}

TEST(PathText, ExpandsAnotherUsersHome) {
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // Copied, because getpwuid returns static storage that a later password lookup may overwrite.
  const std::string home = me->pw_dir;
  // Both sides are standardized, so a home folder recorded with a trailing slash still compares
  // equal.
  EXPECT_EQ(standardizePath(std::string("~") + me->pw_name + "/Songs"),
            standardizePath(home + "/Songs"));
}

TEST(PathText, JoinsSplitsAndTakesComponents) {
  EXPECT_EQ(appendPathComponent("/tmp", "x"), "/tmp/x");
  EXPECT_EQ(appendPathComponent("/tmp/", "/x"), "/tmp/x");
  EXPECT_EQ(appendPathComponent("/", "x"), "/x");
  EXPECT_EQ(appendPathComponent("", "x"), "x");
  EXPECT_EQ(appendPathComponent("/tmp", ""), "/tmp");
  EXPECT_EQ(appendPathComponent("/tmp", "x/"), "/tmp/x");

  EXPECT_EQ(lastPathComponent("/tmp/scratch.tiff"), "scratch.tiff");
  EXPECT_EQ(lastPathComponent("/tmp/"), "tmp");
  EXPECT_EQ(lastPathComponent("Act/Record/"), "Record");
  EXPECT_EQ(lastPathComponent("scratch"), "scratch");
  EXPECT_EQ(lastPathComponent("/"), "/");
  EXPECT_EQ(lastPathComponent(""), "");

  EXPECT_EQ(deletingLastPathComponent("/tmp/scratch.tiff"), "/tmp");
  EXPECT_EQ(deletingLastPathComponent("/tmp/lock/"), "/tmp");
  EXPECT_EQ(deletingLastPathComponent("/tmp"), "/");
  EXPECT_EQ(deletingLastPathComponent("/"), "/");
  // A bare name has no parent and gives an empty string, unlike "/tmp", whose parent is "/".
  EXPECT_EQ(deletingLastPathComponent("scratch.tiff"), "");
  EXPECT_EQ(deletingLastPathComponent("Act/Record/x.flac"), "Act/Record");
}

TEST(HomeFolder, PrefersHomeAndFallsBackToThePasswordDatabase) {
  {
    const test::ScopedEnv home("HOME", "/somewhere/me");
    EXPECT_EQ(homeFolder(), "/somewhere/me");
  }
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  const test::ScopedEnv unset("HOME", std::nullopt);
  EXPECT_EQ(homeFolder(), me->pw_dir);
  // An empty HOME counts as unset; this guard is applied on top of the one above and is undone
  // first.
  const test::ScopedEnv empty("HOME", "");
  EXPECT_EQ(homeFolder(), me->pw_dir);
}

}  // namespace
}  // namespace quorvel
