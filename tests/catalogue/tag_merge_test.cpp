/*
 * Checks how embedded tags are laid over what the folder names already gave for a track.
 * folderEntry builds the starting entry, applyEmbeddedTags changes it in place from a Probe, and
 * the tests compare the fields afterwards. A usable tag wins after tidying, while junk,
 * placeholder or blank text leaves the folder's value standing. The table holds the text rules,
 * with one run of the same test body per row; the two plain tests at the end cover artwork links
 * and fields that were already filled.
 */
#include "catalogue/tag_merge.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// albumArtist, year and cover stay empty. The title is "Song" for any id, so a row with another id
// changes just the path and the text in which the guest-act rule looks for the artist.
CatalogueEntry folderEntry(const std::string& id = "Band/Record/01 Song.flac") {
  CatalogueEntry entry;
  entry.id = id;
  entry.filePath = "/music/" + id;
  entry.title = "Song";
  entry.artist = "Band";
  entry.album = "Record";
  return entry;
}

// The test dereferences id, so it must be "" and not null for the usual entry. The five members
// after it are the fields expected once the tags are merged.
struct MergeCase {
  const char* name;
  std::map<std::string, std::string> tags;
  const char* id;  // empty for the usual Band/Record/01 Song.flac
  const char* title;
  const char* artist;
  const char* album;
  const char* albumArtist;
  const char* year;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// MergeCase. Failures then show the row's name instead of its raw content.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class TagMergeTable : public ::testing::TestWithParam<MergeCase> {};

// The guest-act rows decide when a title tag is cut at a dash. "Guest Star - Song" with artist
// "Band" gives title "Song" and artist "Guest Star". A single word before the dash needs more:
// "Guest - Song" stays whole when the id contains "Band", a word of the artist tag, and is cut
// under "Misc/x.flac". A lower-case word, a movement name or a word with a slash is not taken for
// an act.
TEST_P(TagMergeTable, MergesUsableTagsOverTheFolderReading) {
  const MergeCase& c = GetParam();
  CatalogueEntry entry = *c.id ? folderEntry(c.id) : folderEntry();
  // Copied before the merge changes entry in place, so that the id and path can be shown to be
  // untouched.
  const CatalogueEntry before = entry;
  applyEmbeddedTags(entry, Probe{c.tags, false});
  // The part after the dash needs at least three UTF-16 units to serve as a title: "So" and "Sø"
  // have two and leave the tag whole, "Søn" has three and is used. The dash must have spaces
  // around it, and the first one counts, so "Guest Star - Song - Remix" gives "Song - Remix".
  EXPECT_EQ(entry.title, c.title);
  // An artist tag loses its tail after an en or em dash when the tail is the album: "Band –
  // Record" becomes "Band", while "Band – Live" and "Band - Record" with a hyphen stay. A guest
  // act from the title lands here when there is an artist tag, and even a junk one such as
  // "Unknown Artist" is enough.
  EXPECT_EQ(entry.artist, c.artist);
  // Labels come off the album tag before it is used, so "[FLAC]" leaves nothing and the folder's
  // "Record" stays. A disc name such as "CD1" does not replace it either.
  EXPECT_EQ(entry.album, c.album);
  EXPECT_EQ(entry.albumArtist, c.albumArtist);
  // The year is the first run of four digits in the date: "19995" gives "1999", and "05-01" has no
  // such run and gives none.
  EXPECT_EQ(entry.year, c.year);
  EXPECT_EQ(entry.id, before.id);
  EXPECT_EQ(entry.filePath, before.filePath);
  EXPECT_EQ(entry.cover, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, TagMergeTable,
    ::testing::Values(
        MergeCase{"all usable, junk album artist",
                  {{"title", "Real Song"}, {"artist", "Real Band"}, {"album", "Real Record"},
                   {"date", "1999-05-01"}, {"album_artist", "Various Artists"}},
                  "", "Real Song", "Real Band", "Real Record", "", "1999"},
        MergeCase{"no tags", {}, "", "Song", "Band", "Record", "", ""},
        MergeCase{"placeholder, junk and disc values",
                  {{"title", "Track 01"}, {"artist", "Unknown Artist"}, {"album", "CD1"}},
                  "", "Song", "Band", "Record", "", ""},
        MergeCase{"junk album", {{"album", "[Unknown Album]"}}, "", "Song", "Band", "Record", "",
                  ""},
        MergeCase{"album artist", {{"album_artist", "  The   Band "}}, "", "Song", "Band",
                  "Record", "The Band", ""},
        MergeCase{"album tidied", {{"album", "Record [FLAC]"}}, "", "Song", "Band", "Record", "",
                  ""},
        MergeCase{"album only labels", {{"album", "[FLAC]"}}, "", "Song", "Band", "Record", "",
                  ""},
        MergeCase{"album white space", {{"album", " New\tRecord  (Deluxe Edition) "}}, "", "Song",
                  "Band", "New Record", "", ""},
        MergeCase{"title track number", {{"title", "01 - Real Song"}}, "", "Real Song", "Band",
                  "Record", "", ""},
        MergeCase{"title underscores", {{"title", "Real_Song__Two"}}, "", "Real Song Two", "Band",
                  "Record", "", ""},
        MergeCase{"white-space-only tags", {{"title", " \t"}, {"artist", "  "}, {"album", " "}},
                  "", "Song", "Band", "Record", "", ""},
        MergeCase{"date with words", {{"date", "c. 1999"}}, "", "Song", "Band", "Record", "",
                  "1999"},
        MergeCase{"date of five digits", {{"date", "19995"}}, "", "Song", "Band", "Record", "",
                  "1999"},
        MergeCase{"date without year", {{"date", "05-01"}}, "", "Song", "Band", "Record", "", ""},
        // an artist tag carrying the album after an en or em dash
        MergeCase{"artist en dash folder album", {{"artist", "Band – Record"}}, "", "Song", "Band",
                  "Record", "", ""},
        MergeCase{"artist em dash tag album, any case",
                  {{"artist", "Band — other"}, {"album", "Other"}}, "", "Song", "Band", "Other",
                  "", ""},
        MergeCase{"artist hyphen not cut", {{"artist", "Band - Record"}}, "", "Song",
                  "Band - Record", "Record", "", ""},
        MergeCase{"artist en dash other text", {{"artist", "Band – Live"}}, "", "Song",
                  "Band – Live", "Record", "", ""},
        // a title tag naming a guest act before a dash
        MergeCase{"guest split", {{"title", "Guest Star - Song"}, {"artist", "Band"}}, "", "Song",
                  "Guest Star", "Record", "", ""},
        MergeCase{"related keys not split", {{"title", "Other Band - Song"}, {"artist", "Band"}},
                  "", "Other Band - Song", "Band", "Record", "", ""},
        MergeCase{"single word mentioned in id", {{"title", "Guest - Song"}, {"artist", "Band"}},
                  "", "Guest - Song", "Band", "Record", "", ""},
        MergeCase{"single word not mentioned", {{"title", "Guest - Song"}, {"artist", "Band"}},
                  "Misc/x.flac", "Song", "Guest", "Record", "", ""},
        MergeCase{"single word lower case", {{"title", "guest - Song"}, {"artist", "Band"}},
                  "Misc/x.flac", "guest - Song", "Band", "Record", "", ""},
        MergeCase{"movement name", {{"title", "Allegro - Something"}, {"artist", "Band"}},
                  "Misc/x.flac", "Allegro - Something", "Band", "Record", "", ""},
        MergeCase{"movement name suite", {{"title", "Suite - Song"}, {"artist", "Band"}},
                  "Misc/x.flac", "Suite - Song", "Band", "Record", "", ""},
        MergeCase{"slash in single word", {{"title", "Up/Down - Song"}, {"artist", "Band"}},
                  "Misc/x.flac", "Up/Down - Song", "Band", "Record", "", ""},
        MergeCase{"curly apostrophe single word", {{"title", "O’Neil - Song"}, {"artist", "Band"}},
                  "Misc/x.flac", "Song", "O’Neil", "Record", "", ""},
        MergeCase{"second part too short", {{"title", "Guest - So"}, {"artist", "Band"}},
                  "Misc/x.flac", "Guest - So", "Band", "Record", "", ""},
        // lengths are UTF-16 units: "Sø" is three bytes but two units
        MergeCase{"second part of two UTF-16 units", {{"title", "Guest Star - Sø"},
                                                      {"artist", "Band"}},
                  "", "Guest Star - Sø", "Band", "Record", "", ""},
        MergeCase{"second part of three UTF-16 units", {{"title", "Guest Star - Søn"},
                                                        {"artist", "Band"}},
                  "", "Søn", "Guest Star", "Record", "", ""},
        MergeCase{"no artist tag", {{"title", "Guest Star - Song"}}, "", "Guest Star - Song",
                  "Band", "Record", "", ""},
        MergeCase{"junk artist tag",
                  {{"title", "Guest Star - Song"}, {"artist", "Unknown Artist"}}, "", "Song",
                  "Guest Star", "Record", "", ""},
        MergeCase{"split at the first dash",
                  {{"title", "Guest Star - Song - Remix"}, {"artist", "Band"}}, "",
                  "Song - Remix", "Guest Star", "Record", "", ""},
        MergeCase{"em dash without spaces", {{"title", "Guest Star—Song"}, {"artist", "Band"}},
                  "", "Guest Star—Song", "Band", "Record", "", ""},
        MergeCase{"en dash split", {{"title", "Gäst Stjärna – Sång"}, {"artist", "Band"}}, "",
                  "Sång", "Gäst Stjärna", "Record", "", ""},
        // a short artist word (under four units) never counts as mentioned
        MergeCase{"short artist word", {{"title", "Guest - Song"}, {"artist", "The Abc"}},
                  "The/Abc/x.flac", "Song", "Guest", "Record", "", ""},
        MergeCase{"placeholder title tag", {{"title", "untitled"}}, "", "Song", "Band", "Record",
                  "", ""},
        MergeCase{"placeholder with more words", {{"title", "Track 07 Remix"}}, "",
                  "Track 07 Remix", "Band", "Record", "", ""}));

TEST(TagMerge, LinksEmbeddedArtworkOnlyWhenNoCoverIsSet) {
  CatalogueEntry entry = folderEntry();
  // Artwork alone sets the link, without any tags. Slashes and spaces in the id are
  // percent-encoded because it travels as one query value.
  applyEmbeddedTags(entry, Probe{{}, true});
  EXPECT_EQ(entry.cover, "/api/simulation/cover?path=Band%2FRecord%2F01%20Song.flac");

  CatalogueEntry covered = folderEntry();
  covered.cover = "/api/simulation/media?path=x.jpg";
  applyEmbeddedTags(covered, Probe{{}, true});
  EXPECT_EQ(covered.cover, "/api/simulation/media?path=x.jpg");

  CatalogueEntry plain = folderEntry();
  applyEmbeddedTags(plain, Probe{{{"title", "New"}}, false});
  EXPECT_EQ(plain.cover, "");
}

TEST(TagMerge, NeverClearsAField) {
  CatalogueEntry entry = folderEntry();
  // folderEntry leaves these two empty, so without values here a merge that cleared them would go
  // unnoticed.
  entry.albumArtist = "Band";
  entry.year = "2000";
  // The tags are present but empty, which differs from having no tags: each value itself has to be
  // refused.
  applyEmbeddedTags(entry, Probe{{{"title", ""}, {"artist", ""}, {"album", ""},
                                  {"album_artist", ""}, {"date", ""}},
                                 false});
  EXPECT_EQ(entry.title, "Song");
  EXPECT_EQ(entry.artist, "Band");
  EXPECT_EQ(entry.album, "Record");
  EXPECT_EQ(entry.albumArtist, "Band");
  EXPECT_EQ(entry.year, "2000");
}

}  // namespace
}  // namespace quorvel
