#include "names/pattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace quorvel {
namespace {

// The pre-tests, written when a pattern is compiled and read once per thread and
// pattern.
struct PreTests {
  std::mutex lock;
  std::unordered_map<Pattern, MayMatch> byPattern;
};

PreTests& preTests() {
  static auto* registry = new PreTests;
  return *registry;
}

MayMatch mayMatchOf(Pattern pattern) {
  PreTests& registry = preTests();
  const std::lock_guard<std::mutex> guard(registry.lock);
  const auto found = registry.byPattern.find(pattern);
  return found == registry.byPattern.end() ? nullptr : found->second;
}

struct ThreadPattern {
  std::unique_ptr<icu::RegexMatcher> matcher;
  MayMatch mayMatch = nullptr;
};

// Matching state is per thread: a RegexMatcher is not thread-safe, and making a
// fresh one for every call costs more than the match itself on short names.
// The input buffer is declared first so it outlives the matchers that point at
// it; `inputBytes` is the text it holds, so a text run through several patterns
// in a row is converted once.
struct ThreadMatching {
  icu::UnicodeString input;
  std::string inputBytes;
  bool inputLoaded = false;
  std::unordered_map<Pattern, ThreadPattern> patterns;
};

ThreadMatching& threadMatching() {
  thread_local ThreadMatching matching;
  return matching;
}

void loadUtf16(icu::UnicodeString& target, std::string_view text) {
  const auto capacity =
      static_cast<int32_t>(text.size() + 1);  // UTF-16 never needs more units than UTF-8 bytes
  UChar* buffer = target.getBuffer(capacity);
  if (buffer == nullptr) {
    target = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return;
  }
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer, capacity, &length, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  target.releaseBuffer(U_SUCCESS(status) ? length : 0);
}

std::string toUtf8(const icu::UnicodeString& text, int32_t start, int32_t end) {
  std::string result;
  text.tempSubStringBetween(start, end).toUTF8String(result);
  return result;
}

// The thread's matcher for the pattern, reset onto the text; null when the
// pattern is absent, cannot match this text, or no matcher could be made.
// Every helper answers "no match" for all three.
icu::RegexMatcher* matcherOn(Pattern pattern, std::string_view text) {
  if (pattern == nullptr) return nullptr;
  ThreadMatching& matching = threadMatching();
  auto found = matching.patterns.find(pattern);
  if (found == matching.patterns.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> made(pattern->matcher(status));
    if (U_FAILURE(status) || !made) return nullptr;
    found = matching.patterns.emplace(pattern, ThreadPattern{std::move(made), mayMatchOf(pattern)})
                .first;
  }
  ThreadPattern& entry = found->second;
  if (entry.mayMatch != nullptr && !entry.mayMatch(text)) return nullptr;
  if (!matching.inputLoaded || matching.inputBytes != text) {
    matching.inputBytes.assign(text);
    loadUtf16(matching.input, text);
    matching.inputLoaded = true;
  }
  entry.matcher->reset(matching.input);
  return entry.matcher.get();
}

}  // namespace

Pattern compilePattern(std::string_view text, bool caseInsensitive) {
  UParseError parseError;
  UErrorCode status = U_ZERO_ERROR;
  const auto source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Deliberately never freed: patterns live for the process, and the per-thread
  // matchers are keyed by their address.
  icu::RegexPattern* compiled = icu::RegexPattern::compile(
      source, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status);
  if (U_FAILURE(status)) {
    delete compiled;
    return nullptr;
  }
  return compiled;
}

Pattern compilePattern(std::string_view text, bool caseInsensitive, MayMatch mayMatch) {
  const Pattern compiled = compilePattern(text, caseInsensitive);
  if (compiled != nullptr && mayMatch != nullptr) {
    PreTests& registry = preTests();
    const std::lock_guard<std::mutex> guard(registry.lock);
    registry.byPattern[compiled] = mayMatch;
  }
  return compiled;
}

Groups captureGroups(Pattern pattern, std::string_view text) {
  icu::RegexMatcher* matcher = matcherOn(pattern, text);
  if (matcher == nullptr || !matcher->find()) return std::nullopt;
  const icu::UnicodeString& input = threadMatching().input;
  std::vector<std::optional<std::string>> groups;
  const int32_t count = matcher->groupCount();
  groups.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher->start(i, status);
    const int32_t end = matcher->end(i, status);
    if (U_FAILURE(status) || start < 0) {
      groups.emplace_back(std::nullopt);
    } else {
      groups.emplace_back(toUtf8(input, start, end));
    }
  }
  return groups;
}

std::optional<std::string> group(const Groups& groups, int index) {
  if (!groups || index < 0 || static_cast<std::size_t>(index) >= groups->size())
    return std::nullopt;
  return (*groups)[static_cast<std::size_t>(index)];
}

bool matches(Pattern pattern, std::string_view text) {
  icu::RegexMatcher* matcher = matcherOn(pattern, text);
  return matcher != nullptr && matcher->find();
}

std::string replaceEvery(Pattern pattern, std::string_view text, std::string_view templ) {
  icu::RegexMatcher* matcher = matcherOn(pattern, text);
  // Most names have nothing to replace: hand the text back without converting it again.
  if (matcher == nullptr || !matcher->find()) return std::string(text);
  // The replaceAll loop, carried on from the match already found rather than
  // searching for it a second time.
  UErrorCode status = U_ZERO_ERROR;
  const auto replacement = icu::UnicodeString::fromUTF8(
      icu::StringPiece(templ.data(), static_cast<int32_t>(templ.size())));
  icu::UnicodeString result;
  do {
    matcher->appendReplacement(result, replacement, status);
  } while (U_SUCCESS(status) && matcher->find());
  matcher->appendTail(result);
  if (U_FAILURE(status)) return std::string(text);
  return toUtf8(result, 0, result.length());
}

}  // namespace quorvel
