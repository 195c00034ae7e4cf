/*
 * Fixes what callers may rely on when they compile a pattern and search, capture or replace with
 * it. A failed compile gives a null pattern that the helpers accept, and an absent result is kept
 * apart from an empty one. Further tests cover text beyond ASCII, pre-tests, and one pattern used
 * by several threads or several patterns used in turn. Patterns are kept in function-local
 * statics, so each is compiled once and then shared.
 */
#include "names/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

Pattern bracketedYear() {
  // Initialisation of a local static is thread-safe in C++, so the threads of the later test can
  // all call this at once. The outer brackets are literal and only the four digits are captured.
  static const Pattern pattern = compilePattern(R"(\((\d{4})\))");
  return pattern;
}

TEST(CompilePattern, InvalidTextIsAbsentAndHelpersChangeNothing) {
  // The missing bracket makes the compile fail, which is reported as null. With that null there is
  // no match, there are no groups, and replacing returns the text as it was.
  const Pattern broken = compilePattern("(unclosed");
  EXPECT_EQ(broken, nullptr);
  EXPECT_FALSE(matches(broken, "anything"));
  EXPECT_FALSE(captureGroups(broken, "anything").has_value());
  EXPECT_EQ(replaceEvery(broken, "keep me", ""), "keep me");
}

TEST(CaptureGroups, OnlyTheFirstMatchCounts) {
  const Groups groups = captureGroups(bracketedYear(), "Record (1999) (2004)");
  ASSERT_TRUE(groups.has_value());
  // The size counts the groups in the pattern, not the matches in the text.
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ(group(groups, 0), "1999");
  EXPECT_FALSE(captureGroups(bracketedYear(), "Record").has_value());
}

TEST(CaptureGroups, PatternWithoutGroupsGivesEmptyList) {
  static const Pattern noGroups = compilePattern("ec");
  const Groups groups = captureGroups(noGroups, "Record");
  // A match without groups is a present but empty list, unlike the absent value for no match. Any
  // index into it, negative ones included, gives an absent group.
  ASSERT_TRUE(groups.has_value());
  EXPECT_TRUE(groups->empty());
  EXPECT_FALSE(group(groups, 0).has_value());
  EXPECT_FALSE(group(groups, -1).has_value());
}

TEST(Group, IndexZeroIsTheFirstGroupAndNonParticipatingGroupsAreAbsent) {
  static const Pattern twoGroups = compilePattern("(a)|(b)");
  // Only the second alternative takes part for "xb". The first group still keeps its slot, so the
  // size is 2 and "b" stays at index 1.
  const Groups groups = captureGroups(twoGroups, "xb");
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_FALSE(group(groups, 0).has_value());
  EXPECT_EQ(group(groups, 1), "b");
  EXPECT_FALSE(group(groups, 2).has_value());
  EXPECT_FALSE(group(std::nullopt, 0).has_value());
}

TEST(CaptureGroups, GroupsOfNonAsciiTextAreWholeCharacters) {
  static const Pattern split = compilePattern(R"(^(.+?)\s+[–—-]\s+(.+)$)");
  // Offsets differ between encodings here: "ó" is one UTF-16 unit but two UTF-8 bytes, and the
  // emoji is two units but four bytes. Cutting groups with the wrong kind of offset would split a
  // character.
  const Groups groups = captureGroups(split, "Sigur Rós — Ágætis byrjun 😀");
  EXPECT_EQ(group(groups, 0), "Sigur Rós");
  EXPECT_EQ(group(groups, 1), "Ágætis byrjun 😀");
}

TEST(Matches, SearchesAnywhereAndHonoursAnchorsAndCase) {
  // The second argument makes the pattern ignore letter case.
  static const Pattern cover = compilePattern("cover|front", true);
  static const Pattern anchored = compilePattern("^disc$", true);
  EXPECT_TRUE(matches(cover, "My FRONTier.jpg"));
  EXPECT_FALSE(matches(cover, "back.jpg"));
  EXPECT_TRUE(matches(anchored, "DISC"));
  EXPECT_FALSE(matches(anchored, "Disco"));
}

TEST(Matches, DigitsAndSpacesAreUnicode) {
  static const Pattern digits = compilePattern(R"(^\d{4}$)");
  static const Pattern space = compilePattern(R"(^a\sb$)");
  EXPECT_TRUE(matches(digits, "١٩٩٩"));      // Arabic-Indic digits
  EXPECT_TRUE(matches(digits, "１９９９"));  // full-width digits
  EXPECT_TRUE(matches(space, "a\u3000b"));
  EXPECT_TRUE(matches(space, "a\u00A0b"));
}

TEST(ReplaceEvery, ReplacesEveryNonOverlappingMatch) {
  static const Pattern spaces = compilePattern(R"(\s{2,})");
  EXPECT_EQ(replaceEvery(spaces, "one   two    three", " "), "one two three");
  EXPECT_EQ(replaceEvery(spaces, "nothing to do", " "), "nothing to do");
  // Single spaces would be left alone, since the pattern needs at least two. The characters around
  // the gaps take several bytes and must come through whole.
  EXPECT_EQ(replaceEvery(spaces, "é  –  ü", "_"), "é_–_ü");
  EXPECT_EQ(replaceEvery(spaces, "", " "), "");
}

TEST(ReplaceEvery, FollowsTemplateSyntax) {
  // In a template $1 is the first group, the same one that the group helper calls index 0.
  EXPECT_EQ(replaceEvery(bracketedYear(), "Record (1999)", "[$1]"), "Record [1999]");
  // The template text is \$1, where the backslash makes the dollar sign literal.
  EXPECT_EQ(replaceEvery(bracketedYear(), "Record (1999)", "\\$1"), "Record $1");
}

TEST(Patterns, SharedPatternRunsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        // Stays within 1000 to 9999, so the year always has the four digits the pattern needs. For
        // t = 4 and i = 1000 the remainder is 0 and the year is 1000.
        const std::string year = std::to_string(1000 + (t * 2000 + i) % 9000);
        // Zero to six extra spaces shift the position of the match from one round to the next.
        const std::string text =
            "Record " + std::string(static_cast<std::size_t>(i % 7), ' ') + "(" + year + ")";
        if (group(captureGroups(bracketedYear(), text), 0) != year)
          ++failures[static_cast<std::size_t>(t)];
        // The match is six characters long, the year and its two brackets; the spaces before it
        // remain.
        if (replaceEvery(bracketedYear(), text, "") != text.substr(0, text.size() - 6)) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int failed : failures) EXPECT_EQ(failed, 0);
}

// A pre-test must say true for every text the pattern could match, but it may also say true for
// texts that do not match.
bool holdsDash(std::string_view text) { return text.find('-') != std::string_view::npos; }

TEST(CompilePattern, APreTestOnlySkipsTheTextsItRulesOut) {
  static const Pattern dashed = compilePattern(R"((\w+)\s-\s(\w+))", false, holdsDash);
  EXPECT_EQ(group(captureGroups(dashed, "one - two"), 1), "two");
  EXPECT_FALSE(matches(dashed, "one two"));
  EXPECT_EQ(replaceEvery(dashed, "one - two", "$2 $1"), "two one");
  EXPECT_EQ(replaceEvery(dashed, "one two", "$2"), "one two");
  // A pre-test does not hide a broken pattern; the result is still null.
  EXPECT_EQ(compilePattern("(", false, holdsDash), nullptr);
}

TEST(Patterns, OneTextThroughSeveralPatternsInARow) {
  static const Pattern first = compilePattern("a+");
  static const Pattern second = compilePattern("b+");
  const std::string text = "aabb";
  // Results must depend on the arguments of the current call alone, so the same text goes through
  // two patterns, then another text, then the first pair again.
  EXPECT_EQ(replaceEvery(first, text, "x"), "xbb");
  EXPECT_EQ(replaceEvery(second, text, "y"), "aay");
  EXPECT_EQ(replaceEvery(second, "bbaa", "y"), "yaa");
  EXPECT_EQ(replaceEvery(first, text, "x"), "xbb");
  EXPECT_EQ(replaceEvery(first, "aab", "x"), "xb");  // a prefix of the text before
}

}  // namespace
}  // namespace quorvel
