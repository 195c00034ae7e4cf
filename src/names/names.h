/*
 * Hands out shared compiled patterns for the matching helpers, which treat a null one as no match.
 */
#pragma once
// The twenty-one name-tidying patterns, each compiled once on first use.

#include "names/pattern.h"

namespace quorvel::Names {

Pattern trackNumberPrefix();
Pattern separators();
Pattern pathSeparators();
Pattern setOrDisc();
Pattern albumJunk();
Pattern repeatedSpaces();
Pattern edgeDashes();
Pattern junkTag();
Pattern lettersAndNumbers();
Pattern parenthesisedYear();
Pattern yearFirst();
Pattern albumDash();
Pattern trailingYear();
// White space must follow the mark: "01 - Song" matches, "01-Song" does not.
Pattern leadingTrackNumber();
Pattern numberedPrefix();
Pattern dashSplit();
Pattern enDashSplit();
Pattern singleWordAct();
Pattern movementName();
Pattern placeholderTitle();
// Matches from the last dot on: "a.b.mp3" gives ".mp3".
Pattern fileExtension();

}  // namespace quorvel::Names
