#include "catalogue/folder_reading.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct ReadingCase {
  const char* id;
  const char* title;
  const char* artist;
  const char* album;
  const char* year;
};

void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.id; }

class FolderReadingTable : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(FolderReadingTable, ReadsTitleActAlbumAndYear) {
  const ReadingCase& c = GetParam();
  const FolderReading reading = folderReading(c.id);
  EXPECT_EQ(reading.title, c.title);
  EXPECT_EQ(reading.artist, c.artist);
  EXPECT_EQ(reading.album, c.album);
  EXPECT_EQ(reading.year, c.year);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FolderReadingTable,
    ::testing::Values(
        // act/album, disc and format folders
        ReadingCase{"Act/Album (1999)/01 - Song.flac", "Song", "Act", "Album", "1999"},
        ReadingCase{"Act/Album/CD1/01 Song.flac", "Song", "Act", "Album", ""},
        ReadingCase{"Act/Record/CD1/flac/x.flac", "x", "Act", "Record", ""},
        ReadingCase{"A/CD2/x.flac", "x", "A", "A", ""},
        ReadingCase{"A/B/CD2/flac/x.flac", "x", "A", "B", ""},
        ReadingCase{"CD1/x.flac", "x", "", "CD1", ""},
        // tracks at the top of the library
        ReadingCase{"Song.mp3", "Song", "", "Local broadcast", ""},
        ReadingCase{"01 Song.mp3", "Song", "", "Local broadcast", ""},
        ReadingCase{"X - 01 - Song.flac", "Song", "", "X", ""},
        ReadingCase{"Act - Song.mp3", "Song", "Act", "Local broadcast", ""},
        // album folder name forms
        ReadingCase{"Act - Album (2001)/02 Act - Song.mp3", "Song", "Act", "Album", "2001"},
        ReadingCase{"Act (2004) Album/track.flac", "track", "Act", "Album", "2004"},
        ReadingCase{"Band – Record (1999)/01. Song – Name.flac", "Name", "Song", "Record", "1999"},
        ReadingCase{"Band/Record - (1999)/01 Track.flac", "Track", "Record", "(1999)", "1999"},
        ReadingCase{"Act/1999 - Record (2001)/x.flac", "x", "1999", "Record", "2001"},
        // the act (year) album reading comes first, even for a second bracketed year
        ReadingCase{"Act/Record (1999) (2004)/x.flac", "x", "Record", "(2004)", "1999"},
        ReadingCase{"Act/Record [FLAC]/x.flac", "x", "Act", "Record", ""},
        ReadingCase{"Act/Record [FLAC] (1999)/x.flac", "x", "Act", "Record", "1999"},
        // a label after the year is read as act (year) album: the album tidies to nothing
        ReadingCase{"Act/Record (1999) [FLAC]/x.flac", "x", "Record", "Local broadcast", "1999"},
        ReadingCase{"Act/[FLAC]/x.flac", "x", "Act", "Local broadcast", ""},
        // the X - 07 - title form: X is the act when a folder above names it
        ReadingCase{"Act/Record/Act - 01 - Song.flac", "Song", "Act", "Record", ""},
        ReadingCase{"Act/Record/Other - 01 - Song.flac", "Song", "Act", "Other", ""},
        ReadingCase{"The Act/Album/the_act - 01 - Song.flac", "Song", "The Act", "Album", ""},
        ReadingCase{"Dir/X - 01 - Song.flac", "Song", "Dir", "X", ""},
        ReadingCase{"01 Act/Record/act - 02 - Song.flac", "Song", "Act", "Record", ""},
        // file names and track numbers
        ReadingCase{"Act/Record/2001 Odyssey.flac", "2001 Odyssey", "Act", "Record", ""},
        ReadingCase{"Act/Record/12 Days.flac", "Days", "Act", "Record", ""},
        ReadingCase{"Act/Record/Track 01.flac", "Track 01", "Act", "Record", ""},
        ReadingCase{"Act/Record/01 - .flac", "", "Act", "Record", ""},
        ReadingCase{"Act/Record/Song_Name.final.flac", "Song Name.final", "Act", "Record", ""},
        ReadingCase{"Act/Record/01 Guest - Song - Remix.flac", "Song - Remix", "Guest", "Record",
                    ""},
        // the year comes from the album folder only
        ReadingCase{"Act/Record/Song (1999).flac", "Song (1999)", "Act", "Record", ""},
        // doubled and stray separators are ignored
        ReadingCase{"Act//Record/01 Song.flac", "Song", "Act", "Record", ""}));

INSTANTIATE_TEST_SUITE_P(
    NonAscii, FolderReadingTable,
    ::testing::Values(
        ReadingCase{"Sigur Rós/Ágætis byrjun (1999)/03 - Ný batterí.flac", "Ný batterí",
                    "Sigur Rós", "Ágætis byrjun", "1999"},
        // an em dash splits the album folder name, and its year stays out of the album
        ReadingCase{"Artist — Álbum (2010)/01. Canção.flac", "Canção", "Artist", "Álbum", "2010"},
        // an en dash splits the file name into act and title
        ReadingCase{"Björk/Début/Björk – Human Behaviour.flac", "Human Behaviour", "Björk", "Début",
                    ""},
        // curly apostrophes are neither separators nor ignored when acts are compared
        ReadingCase{"Guns N’ Roses/Live/guns n’ roses - 02 - Track.flac", "Track", "Guns N’ Roses",
                    "Live", ""},
        ReadingCase{"Guns N’ Roses/Live/Guns N' Roses - 02 - Track.flac", "Track", "Guns N’ Roses",
                    "Guns N' Roses", ""},
        // \d is any Unicode decimal digit
        ReadingCase{"Act/Record (١٩٩٩)/x.flac", "x", "Act", "Record", "١٩٩٩"},
        ReadingCase{"Act/Record/٠٧ Song.flac", "Song", "Act", "Record", ""},
        // disc folders are recognised whatever the case; letters keep their accents
        ReadingCase{"Émile/Été/Cd 2/Première.flac", "Première", "Émile", "Été", ""}));

TEST(FirstNonEmpty, SkipsAbsentAndEmptyValues) {
  EXPECT_EQ(firstNonEmpty({std::nullopt, std::string(), std::string("a"), std::string("b")}), "a");
  EXPECT_EQ(firstNonEmpty({std::nullopt, std::string()}), "");
  EXPECT_EQ(firstNonEmpty({}), "");
  EXPECT_EQ(firstNonEmpty({std::string(" ")}), " ");
}

}  // namespace
}  // namespace quorvel
