#pragma once
// Tidying a tag's text: its white space folded, the year in a date.

#include <string>
#include <string_view>

#include "names/pattern.h"

namespace quorvel {

// One or more white space characters.
Pattern whitespacePattern();

// Each run of white space made one space, and the ends trimmed.
std::string collapseWhitespace(std::string_view text);
// The first four digits in a row ("2003" of "2003-05-01"), or empty.
std::string firstYear(std::string_view text);

}  // namespace quorvel
