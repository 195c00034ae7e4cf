/*
 * Checks which entries survive when the same song exists in lossless and compressed form. The
 * entries are built in memory, filtered in place, and the ids left are compared in order. The
 * helper sets no file path, so the extension in the id is what tells the formats apart.
 */
#include "catalogue/duplicates.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Two calls that pass only an id get the same title, album and artist, and so count as copies of
// one song.
CatalogueEntry song(const std::string& id, const std::string& title = "Song",
                    const std::string& album = "Record", const std::string& artist = "Band") {
  CatalogueEntry entry;
  entry.id = id;
  entry.title = title;
  entry.artist = artist;
  entry.album = album;
  return entry;
}

std::vector<std::string> keptIds(std::vector<CatalogueEntry> entries) {
  dropCompressedDuplicates(entries);
  std::vector<std::string> ids;
  for (const CatalogueEntry& entry : entries) ids.push_back(entry.id);
  return ids;
}

using Ids = std::vector<std::string>;

// The mp3 goes and the flac keeps its position between the others; the ogg has no lossless copy,
// so it stays.
TEST(CompressedDuplicates, LosslessCopyWinsInItsPlace) {
  EXPECT_EQ(keptIds({song("a/Other.mp3", "Other"), song("a/Song.mp3"), song("a/Song.flac"),
                     song("b/Last.ogg", "Last")}),
            (Ids{"a/Other.mp3", "a/Song.flac", "b/Last.ogg"}));
}

TEST(CompressedDuplicates, KeysIgnoreLetterCaseIncludingNonAscii) {
  EXPECT_EQ(keptIds({song("Song.flac", "ÉTÉ", "Record", "BAND"),
                     song("Song.mp3", "été", "record", "band")}),
            Ids{"Song.flac"});
}

TEST(CompressedDuplicates, DifferentAlbumsAreNotDuplicates) {
  EXPECT_EQ(keptIds({song("Song.flac"), song("Song.mp3", "Song", "Other")}),
            (Ids{"Song.flac", "Song.mp3"}));
}

// Joined bare, both sets of fields would read "abcd" and the mp3 would be dropped.
TEST(CompressedDuplicates, FieldsAreJoinedWithASeparator) {
  // "a|bc|d" and "ab|c|d" must not meet.
  EXPECT_EQ(keptIds({song("x.flac", "d", "bc", "a"), song("y.mp3", "d", "c", "ab")}),
            (Ids{"x.flac", "y.mp3"}));
}

TEST(CompressedDuplicates, OnlyCompressedCopiesAllStay) {
  EXPECT_EQ(keptIds({song("Song.mp3"), song("Song.ogg"), song("Song.m4a")}),
            (Ids{"Song.mp3", "Song.ogg", "Song.m4a"}));
}

// The folder is no part of the comparison and the extension's case is ignored: ".MP3" and ".opus"
// go, ".FLAC" stays.
TEST(CompressedDuplicates, EveryLosslessCopyStaysWhateverItsFolder) {
  EXPECT_EQ(keptIds({song("x/Song.wav"), song("y/Song.MP3"), song("z/Song.FLAC"),
                     song("w/Song.aiff"), song("v/Song.aif"), song("u/Song.opus")}),
            (Ids{"x/Song.wav", "z/Song.FLAC", "w/Song.aiff", "v/Song.aif"}));
}

// Two entries without any tags still match each other, so the mp3 is dropped.
TEST(CompressedDuplicates, EmptyFieldsTakePartAsTheyAre) {
  EXPECT_EQ(keptIds({song("a.mp3", "", "", ""), song("b.flac", "", "", "")}), Ids{"b.flac"});
  EXPECT_TRUE(keptIds({}).empty());
}

TEST(CompressedDuplicates, SurvivorsAreUnchanged) {
  std::vector<CatalogueEntry> entries = {song("Song.mp3"), song("Song.flac")};
  entries[1].filePath = "/m/Song.flac";
  entries[1].year = "1999";
  entries[1].cover = "/api/simulation/cover?path=Song.flac";
  dropCompressedDuplicates(entries);
  // Stops the test here on a wrong count, before entries[0] is read.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filePath, "/m/Song.flac");
  EXPECT_EQ(entries[0].year, "1999");
  EXPECT_EQ(entries[0].cover, "/api/simulation/cover?path=Song.flac");
}

}  // namespace
}  // namespace quorvel
