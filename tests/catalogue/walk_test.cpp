/*
 * Checks how the library folder is walked into a list of catalogue entries. Tests build small
 * trees in a temporary folder, walk them and compare ids, which are paths relative to the root.
 * They pin down the order, the kinds of file taken, the handling of links and the two limits, ten
 * folder levels and 1500 collected entries. Some call walkLibrary for its counts and reported
 * names, and one calls walk itself to extend an existing list.
 */
#include "catalogue/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/catalogue_reading.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using test::TempDir;
using test::writeFile;
using test::collectAudioFiles;

std::vector<std::string> idsOf(const std::vector<CatalogueEntry>& entries) {
  std::vector<std::string> ids;
  for (const CatalogueEntry& entry : entries) ids.push_back(entry.id);
  return ids;
}

std::vector<std::string> walkIds(const std::string& root) { return idsOf(collectAudioFiles(root)); }

// count empty audio files named 0000.mp3, 0001.mp3, ... in the folder.
void writeTracks(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[16];
    // Four digits make name order the same as number order up to 9999, so the last track listed
    // has the highest number. The text then takes 9 characters and a terminator, within the 16.
    std::snprintf(name, sizeof name, "/%04d.mp3", i);
    writeFile(folder + name, "");
  }
}

TEST(Walk, ListsNamesByCodePointOfTheirComposedFormDepthFirst) {
  TempDir root;
  writeFile(root / "a.mp3", "");
  writeFile(root / "B.mp3", "");
  writeFile(root / "f.mp3", "");
  // "é" written decomposed (e + U+0301) sorts as U+00E9, after "f".
  writeFile(root / "e\xCC\x81.mp3", "");
  writeFile(root / "C/z.flac", "");
  writeFile(root / "C/D/y.flac", "");
  // Sorted by code point: B (66), C (67), a (97), f (102), é (233). Folder C is listed where its
  // name falls, and inside it D comes before z.flac for the same reason.
  EXPECT_EQ(walkIds(root.path()), (std::vector<std::string>{"B.mp3", "C/D/y.flac", "C/z.flac",
                                                            "a.mp3", "f.mp3", "e\xCC\x81.mp3"}));
}

TEST(Walk, FillsEachEntryFromItsPathAndFolderReading) {
  TempDir root;
  writeFile(root / "Act/Album (1999)/01 - Song.FLAC", "");
  writeFile(root / "Top.mp3", "");
  const std::vector<CatalogueEntry> entries = collectAudioFiles(root.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "Act/Album (1999)/01 - Song.FLAC");
  EXPECT_EQ(entries[0].filePath, root / "Act/Album (1999)/01 - Song.FLAC");
  EXPECT_EQ(entries[0].title, "Song");
  EXPECT_EQ(entries[0].artist, "Act");
  EXPECT_EQ(entries[0].album, "Album");
  EXPECT_EQ(entries[0].year, "1999");
  EXPECT_EQ(entries[0].albumArtist, "");
  EXPECT_EQ(entries[0].cover, "");
  EXPECT_EQ(entries[1].id, "Top.mp3");  // no leading separator at the top
  EXPECT_EQ(entries[1].album, "Local broadcast");
}

TEST(Walk, TakesOnlyVisibleAudioFiles) {
  TempDir root;
  // The last extension decides, in capitals or not, so picture.flac.jpg is out. Live.flac is a
  // folder here and is entered like other folders.
  for (const char* name : {"Song.MP3", "x.opus", "y.aiff", "z.m4a", "notes.txt", "noextension",
                           ".hidden.mp3", ".dir/inside.mp3", "Act/.deep/inside.mp3", "Act/ok.wav",
                           "Live.flac/inside.ogg", "picture.flac.jpg"}) {
    writeFile(root / name, "");
  }
  EXPECT_EQ(walkIds(root.path()),
            (std::vector<std::string>{"Act/ok.wav", "Live.flac/inside.ogg", "Song.MP3", "x.opus",
                                      "y.aiff", "z.m4a"}));
}

TEST(Walk, FollowsLinksAndSkipsBrokenOnes) {
  TempDir root;
  TempDir outside;
  writeFile(outside / "Album/inside.flac", "");
  writeFile(outside / "target.mp3", "");
  ASSERT_EQ(symlink((outside / "Album").c_str(), (root / "Linked").c_str()), 0);
  ASSERT_EQ(symlink((outside / "target.mp3").c_str(), (root / "link.mp3").c_str()), 0);
  ASSERT_EQ(symlink((outside / "missing.mp3").c_str(), (root / "broken.mp3").c_str()), 0);
  const std::vector<CatalogueEntry> entries = collectAudioFiles(root.path());
  ASSERT_EQ(idsOf(entries), (std::vector<std::string>{"Linked/inside.flac", "link.mp3"}));
  EXPECT_EQ(entries[1].filePath, root / "link.mp3");  // the link's own path
}

TEST(Walk, ListsOnlyRegularFilesAsTracks) {
  const TempDir root;
  writeFile(root / "song.mp3", "x");
  // This name and the next end in .mp3, but reading a pipe without a writer would block and
  // /dev/zero never ends.
  ASSERT_EQ(mkfifo((root / "fifo.mp3").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (root / "zero.mp3").c_str()), 0);
  ASSERT_EQ(symlink((root / "song.mp3").c_str(), (root / "linked.mp3").c_str()), 0);
  EXPECT_EQ(walkIds(root.path()), (std::vector<std::string>{"linked.mp3", "song.mp3"}));
}

// A link back to a folder on the walk's own path (the folder itself, one
// above, the top) is not entered, however many there are; a link to a
// sibling folder still lists that folder's tracks under both names.
TEST(Walk, LinksBackToAFolderAboveAreNotEntered) {
  TempDir root;
  writeFile(root / "a/x.mp3", "");
  writeFile(root / "a/deeper/y.mp3", "");
  // If they were followed, ten links would multiply the paths tenfold at each level.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(symlink((root / "a").c_str(), (root / ("a/self" + std::to_string(i))).c_str()), 0);
  }
  // A relative target is resolved from the link's own folder, so this one leads to a.
  ASSERT_EQ(symlink("..", (root / "a/deeper/up").c_str()), 0);
  ASSERT_EQ(symlink(root.path().c_str(), (root / "a/deeper/top").c_str()), 0);
  // Under b the self links still lead to the folder being walked, although its path is spelled
  // differently there, so a folder must be recognised by identity and not by path.
  ASSERT_EQ(symlink((root / "a").c_str(), (root / "b").c_str()), 0);
  EXPECT_EQ(walkIds(root.path()), (std::vector<std::string>{"a/deeper/y.mp3", "a/x.mp3",
                                                            "b/deeper/y.mp3", "b/x.mp3"}));
}

TEST(Walk, ListsFoldersDownToTenLevels) {
  TempDir root;
  std::string ten = "1/2/3/4/5/6/7/8/9/10";
  writeFile(root / (ten + "/found.mp3"), "");
  writeFile(root / (ten + "/11/lost.mp3"), "");
  EXPECT_EQ(walkIds(root.path()), std::vector<std::string>{ten + "/found.mp3"});
}

TEST(Walk, ListsAFolderWhileFewerThan1500EntriesAreCollected) {
  TempDir root;
  writeTracks(root / "a", 1499);
  writeTracks(root / "b", 3);
  // The limit is checked before a folder is listed: after 1499 entries b is still taken in full,
  // giving 1499 + 3.
  EXPECT_EQ(collectAudioFiles(root.path()).size(), 1502u);
}

TEST(Walk, ListsNoFurtherFolderOnce1500EntriesAreCollected) {
  TempDir root;
  writeTracks(root / "a", 1500);
  writeTracks(root / "b", 3);
  EXPECT_EQ(collectAudioFiles(root.path()).size(), 1500u);
}

TEST(Walk, AFolderWhoseListingHasBegunAddsAllItsOwnTracks) {
  TempDir root;
  writeTracks(root / "a", 1600);
  writeFile(root / "a/zz/deeper.mp3", "");  // a sub-folder listed after the limit
  const std::vector<CatalogueEntry> entries = collectAudioFiles(root.path());
  EXPECT_EQ(entries.size(), 1600u);
  EXPECT_EQ(entries.back().id, "a/1599.mp3");
}

// The whole walk lifts the collection limit alone: the depth limit and the
// hidden names still hold, and the limited walk counts the folders it met
// and did not list.
TEST(Walk, TheWholeLibraryPastTheLimitAndTheFoldersLeftOut) {
  TempDir root;
  writeTracks(root / "a", 1500);
  writeTracks(root / "b", 3);
  writeTracks(root / "c/d", 2);
  writeFile(root / ".hidden/x.mp3", "");
  writeFile(root / "1/2/3/4/5/6/7/8/9/10/11/deep.mp3", "");
  // Folder 1 sorts before a, so its chain is walked before the limit is reached and is not counted
  // as left out.
  const WalkResult limited = walkLibrary(root.path(), false);
  EXPECT_EQ(limited.entries.size(), 1500u);
  EXPECT_EQ(limited.foldersLeftOut, 2u);  // b and c; c's own folder d is never met
  const WalkResult whole = walkLibrary(root.path(), true);
  EXPECT_EQ(whole.entries.size(), 1505u);
  // Folder 11, cut off by its depth, does not count here: the number stands for the collection
  // limit alone.
  EXPECT_EQ(whole.foldersLeftOut, 0u);
  EXPECT_EQ(whole.listedFolders.front(), root.path());
  EXPECT_EQ(whole.listedFolders.size(), 15u);  // root, a, b, c, c/d and 1 to 10, not 11
}

TEST(Walk, NamesNotUtf8AreReportedWhenTheyWouldHaveBeenListed) {
  TempDir root;
  writeFile(root / "good.mp3", "");
  writeFile(root / "bad\xFF.mp3", "");
  // The folder is reported by its own path, and the track inside it is not.
  writeFile(root / "folder\xC3/inside.mp3", "");
  // This name and the next would not be listed even if they were UTF-8, one not being audio and
  // the other hidden, so they go unreported.
  writeFile(root / "notes\xFF.txt", "");
  writeFile(root / ".hidden\xFF.mp3", "");
  const WalkResult walked = walkLibrary(root.path(), false);
  EXPECT_EQ(idsOf(walked.entries), std::vector<std::string>{"good.mp3"});
  std::vector<std::string> names = walked.unreadableNames;
  // Sorted so that the test does not depend on the order in which names are reported.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{root / "bad\xFF.mp3", root / "folder\xC3"}));
}

TEST(Walk, UnusableRootsGiveNothing) {
  TempDir root;
  writeFile(root / "file.mp3", "");
  EXPECT_TRUE(collectAudioFiles(root / "missing").empty());
  EXPECT_TRUE(collectAudioFiles(root / "file.mp3").empty());
  if (geteuid() != 0) {  // permissions do not stop root
    writeFile(root / "locked/x.mp3", "");
    // An unreadable folder inside the root is skipped, and the rest of the library is still
    // listed.
    chmod((root / "locked").c_str(), 0);
    EXPECT_EQ(walkIds(root.path()), std::vector<std::string>{"file.mp3"});
  }
}

TEST(Walk, LeavesOutNamesThatAreNotUtf8) {
  TempDir root;
  writeFile(root / "good.mp3", "");
  writeFile(root / "bad\xFF.mp3", "");
  EXPECT_EQ(walkIds(root.path()), std::vector<std::string>{"good.mp3"});
}

TEST(Walk, ExtendsTheCallersList) {
  TempDir root;
  writeFile(root / "Sub/x.mp3", "");
  std::vector<CatalogueEntry> into(1);
  // The second argument is the prefix for the ids and the third the depth, where 3 is walked and
  // 11 refused. The entry already in the list stays in front.
  walk(root / "Sub", "Pre/Sub", 3, into);
  ASSERT_EQ(into.size(), 2u);
  EXPECT_EQ(into[1].id, "Pre/Sub/x.mp3");
  walk(root / "Sub", "Pre/Sub", 11, into);  // too deep
  EXPECT_EQ(into.size(), 2u);
}

}  // namespace
}  // namespace quorvel
