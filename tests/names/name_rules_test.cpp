/*
 * Checks the naming rules against literal UTF-8 texts. The rules that turn one text into another
 * go through a shared table-driven helper, while the yes-or-no rules loop over lists of accepted
 * and refused texts. The rows share no state, so each can be read and changed alone. A mismatch is
 * reported with its input and the remaining rows still run.
 */
#include "names/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// The rule arrives as a plain function pointer, so it must take a string_view and return an owned
// string. The view points into the row's input, which stays alive for the whole loop.
void expectEach(std::string (*rule)(std::string_view), std::initializer_list<TextCase> cases) {
  // The square brackets around the printed input make leading and trailing white space visible in
  // a failure.
  for (const auto& c : cases) EXPECT_EQ(rule(c.input), c.expected) << "input: [" << c.input << "]";
}

TEST(StripTrackNumber, RemovesLeadingNumbersAndTurnsUnderscoresIntoSpaces) {
  // A number goes only when a separator or white space follows it, so "01" stays but "01-" becomes
  // empty. Four digits are kept: "2001 Odyssey" is unchanged while "12 Days" loses its number.
  // Several prefixes in a row all go, as in "01 02 03 Song".
  expectEach(stripTrackNumber, {
                                   {"01 - Song", "Song"},
                                   {"1-02 Song", "Song"},
                                   {"03. Song", "Song"},
                                   {"001_Song", "Song"},
                                   {"07-Song", "Song"},
                                   {"01 02 03 Song", "Song"},
                                   {"Song_Name", "Song Name"},
                                   {"Side_A__Intro", "Side A Intro"},
                                   {"  Song  ", "Song"},
                                   {"12 Days", "Days"},
                                   {"2001 Odyssey", "2001 Odyssey"},
                                   {"01", "01"},
                                   {"01-", ""},
                                   {"07 – Song", "– Song"},  // the en dash is no separator
                                   {"Track 07", "Track 07"},
                                   {"٠٧ - Song", "Song"},     // Arabic-Indic digits count as digits
                                   {"07\u3000Song", "Song"},  // ideographic space is white space
                                   {"Song\u00A0\u00A0Name", "Song Name"},
                                   {"", ""},
                               });
}

TEST(SameActName, IgnoresCaseSpacesDotsUnderscoresAndHyphens) {
  // The result is a key for comparing names, not a name to show: two spellings belong to one act
  // when their keys are equal. A slash stays in the key, so "Up/Down" and "Up Down" differ.
  expectEach(sameActName, {
                              {"The Band", "theband"},
                              {"the_band", "theband"},
                              {"the.band", "theband"},
                              {"THE-BAND", "theband"},
                              {"The  Band ", "theband"},
                              {"Up/Down", "up/down"},
                              {"SIGUR RÓS", "sigurrós"},
                              {"Jay–Z", "jay–z"},  // an en dash is not among the separators
                          });
}

TEST(IsJunkTag, RecognisesOnlyTheWholeNoInformationValues) {
  // Letter case is ignored, and square brackets around the value are allowed.
  for (const char* junk :
       {"Unknown Artist", "[VA]", "Various", "V.A.", "unknown album", "[various artists]"}) {
    EXPECT_TRUE(isJunkTag(junk)) << junk;
  }
  // Near misses: a second inner space, one dot instead of two, or further words make the tag real.
  // An empty tag is not junk either.
  for (const char* real :
       {"unknown  artist", "va.", "Various Artists Live", "Unknown Pleasures", "VA VA", ""}) {
    EXPECT_FALSE(isJunkTag(real)) << real;
  }
}

TEST(WikiKey, KeepsWordsOfLettersAndNumbersSeparatedBySingleSpaces) {
  // Punctuation turns into a space and runs of spaces shrink to one, so "N' Roll" gives "n roll".
  // A text of punctuation alone ends as an empty key, just like empty input.
  expectEach(wikiKey,
             {
                 {"Up/Down", "up down"},
                 {"Rock N' Roll Band", "rock n roll band"},
                 {"Band (Live)", "band live"},
                 {"Søren Kåre", "søren kåre"},
                 {"Guns ’n’ Roses", "guns n roses"},
                 {"Blink-182 — Live ²", "blink 182 live ²"},  // superscript two is a number
                 {"!!!", ""},
                 {"", ""},
             });
}

TEST(SetOrFormatFolder, KnowsDiscAndFormatFoldersOnly) {
  // The whole folder name has to fit; a disc number may follow with or without a space.
  for (const char* folder : {"FLAC", "AIFF", "cd", "CD 1", "Disc2", "mp3", "Opus"}) {
    EXPECT_TRUE(setOrFormatFolder(folder)) << folder;
  }
  // One extra letter or a suffix is enough to make it an ordinary folder: "mp3s", "Disco".
  for (const char* folder : {"Flac 24-96", "mp3s", "Disco", "Record", ""}) {
    EXPECT_FALSE(setOrFormatFolder(folder)) << folder;
  }
}

TEST(TidyAlbumName, RemovesKnownLabelsLeadingYearsAndEdgeDashes) {
  // A bracket goes only if its entire content is a label, so "(Remastered 2009)" stays. Dashes at
  // the edges are judged after the labels are gone: "Record - [FLAC]" first becomes "Record - "
  // and then "Record". Removing an inner label does not remove the brackets around it, hence
  // "Record ()". The result is empty when the name was nothing but a label.
  expectEach(tidyAlbumName, {
                                {"Record [FLAC]", "Record"},
                                {"Record [CD2]", "Record"},
                                {"Record (Disc 2)", "Record"},
                                {"Record (EP)", "Record"},
                                {"Record [vinylrip]", "Record"},
                                {"Record [320 kbps]", "Record"},
                                {"  Record  ", "Record"},
                                {"Record (Deluxe Edition) [24-96]", "Record [24-96]"},
                                {"(1999) (2001) Record", "Record"},
                                {"Record (1999)", "Record (1999)"},
                                {"Record (Remastered 2009)", "Record (Remastered 2009)"},
                                {"Record (Live)", "Record (Live)"},
                                {"Record [Vinyl Rip]", "Record [Vinyl Rip]"},
                                {"Act - Record [FLAC]", "Act - Record"},
                                {"Record - [FLAC]", "Record"},
                                {"- Record -", "Record"},
                                {"—Record", "Record"},
                                {"Record —", "Record"},
                                {"Record – ", "Record"},
                                {"One   Two", "One Two"},
                                {"[FLAC]", ""},
                                {"Record ([FLAC])", "Record ()"},
                                {"Record [FLAC] [MP3] (Deluxe)", "Record"},
                                {"\u3000Record\u00A0[FLAC]\u0085", "Record"},
                                {"Ágætis byrjun [24]", "Ágætis byrjun"},
                            });
}

TEST(AlbumFromFolder, TakesTheFolderAboveDiscAndFormatFolders) {
  // The last non-empty part counts as the file even before a trailing slash, so "Act/Record/"
  // gives "Act". Disc and format folders are then passed over upwards: in "Act/CD1/flac/x.flac"
  // both are skipped and "Act" is left. With nothing above it, "CD1" itself is the answer. The
  // chosen folder also loses its number, labels and leading year.
  expectEach(albumFromFolder, {
                                  {"Act/Record/01 Song.flac", "Record"},
                                  {"Act/Record/CD1/01 Song.flac", "Record"},
                                  {"Act/Record/flac/01.flac", "Record"},
                                  {"Act/Record/CD1/flac/x.flac", "Record"},
                                  {"Act/CD1/flac/x.flac", "Act"},
                                  {"CD1/x.flac", "CD1"},
                                  {"x.flac", ""},
                                  {"", ""},
                                  {"///", ""},
                                  {"/Act//Record/x.flac", "Record"},
                                  {"01 Record/x.flac", "Record"},
                                  {"Record (1999) [FLAC]/x.flac", "Record (1999)"},
                                  {"Act - Record (1999)/x.flac", "Act - Record (1999)"},
                                  {"Act/Record/", "Act"},
                                  {"Act/(2001) Récord [FLAC]/Disc 2/x.flac", "Récord"},
                              });
}

}  // namespace
}  // namespace quorvel
