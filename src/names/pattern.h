#pragma once
// Every regular expression of the system is an ICU pattern compiled once and
// run through these four helpers. A pattern that failed to compile is absent
// (a null Pattern); the helpers then change nothing.

#include <initializer_list>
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

// The same, for a pattern that can only match a text holding at least one of
// the given characters (each one UTF-8 character): the helpers answer "no match"
// for any other text without running the engine. The list must be a true
// necessary condition of the pattern, or results change.
Pattern compilePattern(std::string_view text, bool caseInsensitive,
                       std::initializer_list<std::string_view> requiredAnyOf);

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
