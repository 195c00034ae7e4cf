/*
 * Pins down what the name patterns accept, capture and replace when run through the shared
 * matching helpers. Tables pair a pattern accessor with a text and the expected answer, and
 * separate tests cover groups and replacements. One hand-kept list of patterns feeds both the
 * compile check and the final comparison, which runs each pattern with and without its pre-test
 * over fixed and generated texts. A pattern left out of that list is covered by neither of these
 * two tests.
 */
#include "names/names.h"
#include "names/text.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// A new accessor has to be added here by hand, and the expected count in the next test raised with
// it. The position in this list is the number shown when a pattern fails to compile.
std::vector<Pattern> allPatterns() {
  return {
      Names::trackNumberPrefix(), Names::separators(),
      Names::pathSeparators(),    Names::setOrDisc(),
      Names::albumJunk(),         Names::repeatedSpaces(),
      Names::edgeDashes(),        Names::junkTag(),
      Names::lettersAndNumbers(), Names::parenthesisedYear(),
      Names::yearFirst(),         Names::albumDash(),
      Names::trailingYear(),      Names::leadingTrackNumber(),
      Names::numberedPrefix(),    Names::dashSplit(),
      Names::enDashSplit(),       Names::singleWordAct(),
      Names::movementName(),      Names::placeholderTitle(),
      Names::fileExtension(),
  };
}

// An uncompiled pattern fails silently by design, so every one is checked here.
TEST(NamesPatterns, AllTwentyOneCompile) {
  const std::vector<Pattern> all = allPatterns();
  // Stops the test if the list and the expected count drift apart. The loop below reports
  // positions starting from one, so "pattern 1" is trackNumberPrefix.
  ASSERT_EQ(all.size(), 21u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NE(all[i], nullptr) << "pattern " << i + 1;
  EXPECT_EQ(Names::albumJunk(), Names::albumJunk());  // compiled once
}

struct MatchCase {
  // Holds the accessor and not the compiled pattern, so a pattern is fetched only when its row is
  // checked.
  Pattern (*pattern)();
  std::string text;
  bool expected;
};

// Takes the table by reference to an array, so its length is deduced and rows can be added without
// touching a count.
template <std::size_t N>
void expectEach(const MatchCase (&cases)[N]) {
  for (const auto& c : cases)
    EXPECT_EQ(matches(c.pattern(), c.text), c.expected) << "text: " << c.text;
}

TEST(NamesPatterns, MatchWholeTextsAsDescribed) {
  // The matching helper searches anywhere in a text, so the refused rows show which patterns
  // anchor themselves: "Track 07 Remix" contains a placeholder but is not one as a whole.
  // singleWordAct minds letter case and wants a capital first, which is why "björk" fails.
  // numberedPrefix refuses white space in front, while leadingTrackNumber allows it and also takes
  // an en dash.
  const MatchCase cases[] = {
      {Names::placeholderTitle, "TRACK 07", true},
      {Names::placeholderTitle, "untitled", true},
      {Names::placeholderTitle, "audio_3", true},
      {Names::placeholderTitle, "Track 07 Remix", false},
      {Names::setOrDisc, "CD 2", true},
      {Names::setOrDisc, "disc", true},
      {Names::setOrDisc, "Disc2", true},
      {Names::setOrDisc, "Disco", false},
      {Names::setOrDisc, "CD ٢", true},  // Arabic-Indic digit two
      {Names::junkTag, "[various artists]", true},
      {Names::junkTag, "V.A.", true},
      {Names::junkTag, "[Unknown]", true},
      {Names::junkTag, "Various Artists Live", false},
      {Names::junkTag, "va.", false},
      {Names::junkTag, "vxa.", false},  // the dots of v.a. are literal
      {Names::movementName, "Allegro", true},
      {Names::movementName, "SCHERZO", true},
      {Names::movementName, "movement", true},
      {Names::movementName, "Allegro con brio", false},
      {Names::singleWordAct, "Björk", true},
      {Names::singleWordAct, "Guns’N’Roses", true},
      {Names::singleWordAct, "AC-DC", true},
      {Names::singleWordAct, "Élan", true},
      {Names::singleWordAct, "björk", false},
      {Names::singleWordAct, "Two Words", false},
      {Names::fileExtension, "Song.flac", true},
      {Names::fileExtension, "Song", false},
      {Names::fileExtension, "Song.", false},
      {Names::enDashSplit, "Act – Song", true},
      {Names::enDashSplit, "Act — Song", true},
      {Names::enDashSplit, "Act - Song", false},
      {Names::numberedPrefix, "07 - Song", true},
      {Names::numberedPrefix, " 07 - Song", false},
      {Names::leadingTrackNumber, " 07 – Song", true},
      {Names::leadingTrackNumber, "07-Song", false},  // white space must follow the dash
      {Names::trailingYear, "Record (1999) ", true},
      {Names::trailingYear, "Record (1999) Live", false},
  };
  expectEach(cases);
}

TEST(AlbumJunk, MatchesBracketedLabelsAndALeadingYearOnly) {
  // Two shapes count as junk: a bracket holding just a label, and a bracketed year at the very
  // start with white space after it. "Record (1999)" fails the second because the year is not
  // first, "(1999)Record" because no space follows. A bare number counts with two or three digits,
  // so "(24)" matches and "(12345)" does not.
  const MatchCase cases[] = {
      {Names::albumJunk, "[FLAC]", true},
      {Names::albumJunk, "(Deluxe Edition)", true},
      {Names::albumJunk, "[320 kbps]", true},
      {Names::albumJunk, "(24)", true},
      {Names::albumJunk, "(flac lossless]", true},  // a round bracket may close with a square one
      {Names::albumJunk, "[mp3)", true},
      {Names::albumJunk, "Record (1999)", false},
      {Names::albumJunk, "[24-96]", false},
      {Names::albumJunk, "(1999)Record", false},  // the leading year needs white space after it
      {Names::albumJunk, "Record [Vinyl Rip]", false},
      {Names::albumJunk, "Record (Remastered 2009)", false},
      {Names::albumJunk, "Record (Live)", false},
      {Names::albumJunk, "{FLAC}", false},
      {Names::albumJunk, "\\FLAC]", false},  // a backslash is not an opening bracket
      {Names::albumJunk, "FLAC", false},
      {Names::albumJunk, "(12345)", false},
      {Names::albumJunk, "(٢٤)", true},  // \d is any decimal digit
  };
  expectEach(cases);
}

TEST(AlbumJunk, EveryLabelIsRecognisedInEitherBracketAndAnyCase) {
  const std::vector<std::string> labels = {
      "flac",
      "flac lossless",
      "alac",
      "mp3",
      "m4a",
      "aac",
      "wav",
      "aif",
      "aiff",
      "ogg",
      "opus",
      "dsd",
      "hi-res",
      "hires",
      "lossless",
      "web",
      "webrip",
      "cd",
      "cdrip",
      "cd2",
      "cd 2",
      "cdrip 1",
      "vinyl",
      "vinylrip",
      "lp",
      "album",
      "single",
      "ep",
      "disc",
      "disc 2",
      "deluxe",
      "deluxe edition",
      "remaster",
      "remastered",
      "remastered version",
      "remaster version",
      "collector's edition",
      "collectors edition",
      "anniversary edition",
      "320kbps",
      "1411 kbps",
      "24",
      "192",
  };
  for (const auto& label : labels) {
    // Each label is tried twice: "flac" becomes "Record (flac)" here.
    EXPECT_TRUE(matches(Names::albumJunk(), "Record (" + label + ")")) << label;
    // The same label becomes "Record [ FLAC ]", which also covers padding inside the bracket.
    EXPECT_TRUE(matches(Names::albumJunk(), "Record [ " + upperCase(label) + " ]")) << label;
  }
  // Each of these is one step away from a label: one digit too few or too many, a second space
  // before the unit, a missing space, or a curly apostrophe instead of a straight one.
  for (const std::string notALabel : {"flacs", "mp4", "hi res", "deluxeedition", "320  kbps", "4",
                                      "2024", "collector’s edition", "cd two"}) {
    EXPECT_FALSE(matches(Names::albumJunk(), "Record (" + notALabel + ")")) << notALabel;
  }
}

TEST(AlbumJunk, RemovesTheLeadingYearWithItsSpace) {
  // The white space after the year belongs to the match, so no blank is left at the front.
  EXPECT_EQ(replaceEvery(Names::albumJunk(), "(1999) Record", ""), "Record");
  EXPECT_EQ(replaceEvery(Names::albumJunk(), "Record (1999)", ""), "Record (1999)");
  // The spaces before the two labels are not part of any match, so both remain at the end.
  // Collapsing and trimming them is a separate step for the caller.
  EXPECT_EQ(replaceEvery(Names::albumJunk(), "Record [FLAC] (Disc 2)", ""), "Record  ");
}

TEST(NamesPatterns, GroupsAndReplacements) {
  // Index 0 is the first parenthesised group, not the whole match, and only the first of the two
  // years is reported.
  EXPECT_EQ(group(captureGroups(Names::parenthesisedYear(), "Record (1999) (2004)"), 0), "1999");
  EXPECT_EQ(replaceEvery(Names::repeatedSpaces(), "one   two", " "), "one two");

  const Groups yearFirst = captureGroups(Names::yearFirst(), "Act (1999) Record");
  EXPECT_EQ(group(yearFirst, 0), "Act");
  EXPECT_EQ(group(yearFirst, 1), "1999");
  EXPECT_EQ(group(yearFirst, 2), "Record");

  // The trailing year is optional and stays out of the second group, so the record name comes back
  // the same with or without it.
  const Groups albumDash = captureGroups(Names::albumDash(), "Act – Record (1999)");
  EXPECT_EQ(group(albumDash, 0), "Act");
  EXPECT_EQ(group(albumDash, 1), "Record");
  EXPECT_EQ(group(captureGroups(Names::albumDash(), "Act - Record"), 1), "Record");

  // The split falls on the first dash with white space on both sides; later dashes stay in the
  // second part. "Jay-Z" has no such dash and gives no groups at all.
  const Groups dash = captureGroups(Names::dashSplit(), "A - B — C");
  EXPECT_EQ(group(dash, 0), "A");
  EXPECT_EQ(group(dash, 1), "B — C");
  EXPECT_FALSE(captureGroups(Names::dashSplit(), "Jay-Z").has_value());

  // Only the last extension goes, so a dot inside the title survives.
  EXPECT_EQ(replaceEvery(Names::fileExtension(), "01 Song.live.flac", ""), "01 Song.live");
  // Despite its name the pattern matches the runs between letters and numbers. The apostrophe and
  // the space after it form one run and become one space, and the final "!" leaves a trailing
  // space.
  EXPECT_EQ(replaceEvery(Names::lettersAndNumbers(), "rock n' roll!", " "), "rock n roll ");
  // White space next to the edge dashes is removed along with them, at both ends.
  EXPECT_EQ(replaceEvery(Names::edgeDashes(), "—– Record - ", ""), "Record");
}

// Every pattern has a pre-test that skips the engine; on any text, including
// ill-formed bytes, it must give exactly what the same pattern without it gives.
TEST(NamesPatterns, PreTestsNeverChangeAResult) {
  const std::vector<Pattern> all = allPatterns();
  // Besides ordinary names, this holds the long s (U+017F) and the Kelvin sign (U+212A), which
  // fold to s and k when case is ignored. A pre-test that looked for ASCII letters alone would
  // wrongly rule such texts out.
  std::vector<std::string> texts = {
      "01 - Song",
      "Act - Record (1999)",
      "Act – Record",
      "(1999) Record [FLAC]",
      "Record [320 kbps]",
      "Song.flac",
      "Jay-Z",
      "Unknown Artist",
      "[va]",
      "V.A.",
      "Variations",
      "SCHERZO",
      "Track 07",
      "untitled",
      "audio_3",
      "CD 2",
      "disc",
      "Björk",
      "Élan",
      "Disc\u00A02",
      "\u017Fymphony",
      "\u212Aing",
      "١٢ - Song",
      "\u3000 07 - x",
      "Record —",
      "—Record",
      "a  b",
      "a\u00A0\u3000b",
  };
  // Short strings over an alphabet of the characters the pre-tests look at, and
  // of the ones that stand in for them in ICU (Unicode spaces and digits, case
  // variants that fold to ASCII letters, ill-formed bytes).
  const std::vector<std::string> alphabet = {
      " ",        "\t",   "\u000B", "\u0085", "\u00A0", "\u3000", "-",      "\u2013",
      "\u2014",   "(",    ")",      "[",      "]",      ".",      "_",      "'",
      "0",        "7",    "\u0661", "\uFF19", "a",      "C",      "d",      "s",
      "T",        "u",    "V",      "x",      "\u00E9", "\u00C9", "\u017F", "\u212A",
      "\xE2\x80", "\xFF", "\x80",   "disc",   "flac",   "va",     "1999",
  };
  // The fixed seed makes the same texts on each run, so a failure can be repeated.
  unsigned seed = 12345;
  const auto next = [&seed] {
    // Unsigned arithmetic wraps by definition. The result is taken from the upper bits because the
    // low bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    // Zero to six pieces, so the empty text occurs too. Pieces can be several bytes long and may
    // join up: "\xE2\x80" followed by "\x80" forms U+2000, a valid Unicode space, although each
    // piece alone is ill-formed.
    const unsigned length = next() % 7;
    for (unsigned k = 0; k < length; ++k) text += alphabet[next() % alphabet.size()];
    texts.push_back(text);
  }
  for (const Pattern pattern : all) {
    std::string source;
    pattern->pattern().toUTF8String(source);
    // Compiles the same source again without a pre-test. Only the ignore-case flag is carried
    // over; if patterns gain another flag it must be passed here as well, or two different
    // patterns would be compared.
    const Pattern plain = compilePattern(source, (pattern->flags() & UREGEX_CASE_INSENSITIVE) != 0);
    ASSERT_NE(plain, nullptr) << source;
    // Patterns live for the process; keep it reachable like every other one.
    static auto* kept = new std::vector<Pattern>;
    kept->push_back(plain);
    for (const auto& text : texts) {
      // All three helpers are compared because a ruled-out text has to give no match, absent
      // groups and an unchanged copy alike. ASSERT ends the test at the first difference instead
      // of repeating it for thousands of texts.
      ASSERT_EQ(matches(pattern, text), matches(plain, text)) << source << " on [" << text << "]";
      ASSERT_EQ(captureGroups(pattern, text), captureGroups(plain, text))
          << source << " on [" << text << "]";
      ASSERT_EQ(replaceEvery(pattern, text, "_"), replaceEvery(plain, text, "_"))
          << source << " on [" << text << "]";
    }
  }
}

}  // namespace
}  // namespace quorvel
