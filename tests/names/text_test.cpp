#include "names/text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

struct TrimCase {
  std::string input;
  std::string expected;
};

TEST(Trim, RemovesSeparatorsTabsAndLineTerminatorsAtBothEnds) {
  const TrimCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\ra\r\n", "a"},
      {"\u0085a\u0085", "a"},        // next line
      {"\u00A0a\u00A0", "a"},        // no-break space (Zs)
      {"\u3000a\u3000", "a"},        // ideographic space (Zs)
      {"\u2028\u2029a\u2029", "a"},  // line and paragraph separators
      {"\u2003\u202Fa\u205F", "a"},  // em space, narrow no-break, medium math space
      {"a \u00A0 b", "a \u00A0 b"},  // inner white space stays
      {"\u200Ba\u200B",
       "\u200Ba\u200B"},  // zero-width space is a format character, not a separator
      {"\u001Fa\u001C", "\u001Fa\u001C"},  // information separators are not in the set
      {"\uFEFFa", "\uFEFFa"},              // byte-order mark is a format character
      {"é ", "é"},
      {" 😀 ", "😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.input), c.expected) << "input: [" << c.input << "]";
  }
}

TEST(Trim, LeavesIllFormedBytesInPlace) {
  EXPECT_EQ(trim(" \xC3 "), "\xC3");
  EXPECT_EQ(trim(" \xE2\x80 "), "\xE2\x80");
  EXPECT_EQ(trim("\xFF"), "\xFF");
}

TEST(CaseMapping, UsesFullRootLocaleMapping) {
  EXPECT_EQ(lowerCase("THE Band"), "the band");
  EXPECT_EQ(lowerCase("ÅSA ÉLAN ΣΟΦΙΑ"), "åsa élan σοφια");
  // Root locale: a dotted capital I is not the Turkish dotless form.
  EXPECT_EQ(lowerCase("I"), "i");
  EXPECT_EQ(lowerCase("\u0130"), "i\u0307");
  EXPECT_EQ(upperCase("straße"), "STRASSE");  // full mapping, one letter to two
  EXPECT_EQ(upperCase("élan"), "ÉLAN");
  EXPECT_EQ(lowerCase(""), "");
}

TEST(Utf16Length, CountsCodeUnits) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("é–"), 2u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Length("a\xFF"), 2u);  // an ill-formed byte becomes one replacement character
}

TEST(IsValidUtf8, RejectsEveryIllFormedShape) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("plain é – 😀"));
  EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong slash
  EXPECT_FALSE(isValidUtf8("\xE0\x80\xAF"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(isValidUtf8("\xC3"));              // truncated
  EXPECT_FALSE(isValidUtf8("\x80"));              // lone continuation
  EXPECT_FALSE(isValidUtf8("a\xFF"));
}

}  // namespace
}  // namespace quorvel
