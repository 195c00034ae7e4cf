#pragma once
// Every regular expression of the system is an ICU pattern compiled once and
// run through these four helpers. A pattern that failed to compile is absent
// (a null Pattern); the helpers then change nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

// ICU's "icu" is an alias of its versioned namespace, so the forward
// declaration goes through ICU's own namespace macros.
U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace quorvel {

// A compiled pattern shared read-only between threads, or null when absent.
using Pattern = const icu::RegexPattern*;

// One optional text per capture group (group 1 first); absent as a whole when
// the pattern is absent or does not match.
using Groups = std::optional<std::vector<std::optional<std::string>>>;

// Compiles a pattern for the life of the process. Call it from a function-local
// static so each pattern is compiled exactly once; null when it fails.
Pattern compilePattern(std::string_view text, bool caseInsensitive = false);

// A cheap test of a text that is false only where the pattern cannot match it.
using MayMatch = bool (*)(std::string_view text);

// The same, with such a test: the helpers answer "no match" for a text the test
// rules out without running the engine. The test must never rule out a text the
// pattern matches, or results change.
Pattern compilePattern(std::string_view text, bool caseInsensitive, MayMatch mayMatch);

// The groups of the first (leftmost) match.
Groups captureGroups(Pattern pattern, std::string_view text);

// Zero-based: index 0 is capture group 1. Absent for a missing list, an index
// out of range or a group that took no part in the match.
std::optional<std::string> group(const Groups& groups, int index);

// True when the pattern matches anywhere in the text (subject to its anchors).
bool matches(Pattern pattern, std::string_view text);

// Replaces every non-overlapping match, left to right, by the template
// (ICU template syntax; every template used here is literal).
std::string replaceEvery(Pattern pattern, std::string_view text, std::string_view templ);

}  // namespace quorvel
