/*
 * Folds white space and reads out a year through the shared regex helpers, with each pattern
 * compiled on first use.
 */
#include "names/tag_text.h"

#include "names/text.h"

namespace quorvel {
namespace {

Pattern yearPattern() {
  static const Pattern pattern = compilePattern(R"((\d{4}))");
  return pattern;
}

}  // namespace

Pattern whitespacePattern() {
  static const Pattern pattern = compilePattern(R"(\s+)");
  return pattern;
}

std::string collapseWhitespace(std::string_view text) {
  return trim(replaceEvery(whitespacePattern(), text, " "));
}

// No digit boundary is required, so "12003" gives "1200".
std::string firstYear(std::string_view text) {
  return group(captureGroups(yearPattern(), text), 0).value_or(std::string());
}

}  // namespace quorvel
