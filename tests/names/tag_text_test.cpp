/*
 * Pins how tag text is cleaned: white space, Unicode separators included, collapses to single
 * spaces, and a year is the first four digits in a row.
 */
#include "names/tag_text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CollapseWhitespace, CollapsesRunsAndTrimsTheEnds) {
  EXPECT_EQ(collapseWhitespace("   one\t\n two  "), "one two");
  EXPECT_EQ(collapseWhitespace("one\u00A0\u3000two\u2028"), "one two");
  EXPECT_EQ(collapseWhitespace(""), "");
}

TEST(FirstYear, GivesTheFirstFourDigitRun) {
  // A longer run is cut, not skipped.
  EXPECT_EQ(firstYear("Released 19999 or 2004"), "1999");
  EXPECT_EQ(firstYear("2004-05-06"), "2004");
  EXPECT_EQ(firstYear("no 123 year"), "");
  EXPECT_EQ(firstYear(""), "");
  EXPECT_EQ(firstYear("year ١٩٩٩"), "١٩٩٩");  // any decimal digits, kept as written
}

}  // namespace
}  // namespace quorvel
