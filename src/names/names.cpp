#include "names/names.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

// Each pattern is compiled on first use, once per process (the function-local
// static is initialised under the compiler's thread-safe guard).
//
// Each also has a pre-test on the UTF-8 bytes that rules out, without the
// engine, the many names the pattern cannot match: one that lacks a character
// every match contains, or begins with an ASCII character no match begins with.
// A pre-test only ever rules out on ASCII evidence; any other byte counts as
// "might match", since it may be a Unicode space, digit or case variant.

namespace quorvel::Names {
namespace {

// A literal list of characters usable as a template argument.
template <std::size_t N>
struct Characters {
  char text[N];
  constexpr Characters(const char (&from)[N]) { std::copy_n(from, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

bool isAscii(unsigned char byte) { return byte < 0x80; }

// ICU's \s within ASCII is tab, line feed, form feed, carriage return and space;
// the whole control range round them is taken, to stay on the safe side.
bool mayBeSpace(unsigned char byte) {
  return !isAscii(byte) || (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20);
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

unsigned char firstByte(std::string_view text) { return static_cast<unsigned char>(text.front()); }

template <Characters list>
bool holdsAnyOf(std::string_view text) {
  return text.find_first_of(list.view()) != std::string_view::npos;
}

template <Characters list>
bool startsWithAnyOf(std::string_view text) {
  return !text.empty() &&
         (!isAscii(firstByte(text)) || list.view().find(text.front()) != std::string_view::npos);
}

bool startsWithSpaceOrDigit(std::string_view text) {
  return !text.empty() &&
         (mayBeSpace(firstByte(text)) || (text.front() >= '0' && text.front() <= '9'));
}

bool holdsUnderscoreOrSpace(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '_' || mayBeSpace(static_cast<unsigned char>(c)); });
}

bool holdsPathSeparator(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c == '.' || c == '_' || c == '-' || mayBeSpace(static_cast<unsigned char>(c));
  });
}

bool holdsNonAlphanumeric(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return !isAscii(byte) ||
           !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  });
}

// Looks at the first byte of each character only: two characters in a row that
// may both be white space.
bool holdsTwoSpacesInARow(std::string_view text) {
  bool previous = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isContinuation(byte)) continue;
    const bool current = mayBeSpace(byte);
    if (previous && current) return true;
    previous = current;
  }
  return false;
}

bool hasSpaceOrDashAtAnEnd(std::string_view text) {
  if (text.empty()) return false;
  const auto last = static_cast<unsigned char>(text.back());
  return mayBeSpace(firstByte(text)) || text.front() == '-' || !isAscii(last) || mayBeSpace(last) ||
         text.back() == '-';
}

bool holdsDash(std::string_view text) {
  return text.find('-') != std::string_view::npos || text.find("–") != std::string_view::npos ||
         text.find("—") != std::string_view::npos;
}

bool holdsEnOrEmDash(std::string_view text) {
  return text.find("–") != std::string_view::npos || text.find("—") != std::string_view::npos;
}

}  // namespace

Pattern trackNumberPrefix() {
  static const Pattern pattern =
      compilePattern(R"re(^(?:\s*\d{1,3}[\s._-]+)+)re", false, startsWithSpaceOrDigit);
  return pattern;
}

Pattern separators() {
  static const Pattern pattern = compilePattern(R"re([_\s]+)re", false, holdsUnderscoreOrSpace);
  return pattern;
}

Pattern pathSeparators() {
  static const Pattern pattern = compilePattern(R"re([\s._-]+)re", false, holdsPathSeparator);
  return pattern;
}

Pattern setOrDisc() {
  static const Pattern pattern =
      compilePattern(R"re(^(?:disc|cd)\s*\d*$)re", true, startsWithAnyOf<"cCdD">);
  return pattern;
}

// A bracketed format, edition or bit-rate label anywhere, or a leading year in
// round brackets. In ICU a bare "[" inside a class opens a nested set, so the
// square brackets of the two bracket classes are escaped: the classes are
// exactly "(" "[" and ")" "]".
Pattern albumJunk() {
  static const Pattern pattern = compilePattern(
      R"re([(\[]\s*(?:flac(?:\s+lossless)?|alac|mp3|m4a|aac|wav|aiff?|ogg|opus|dsd|hi-?res|lossless|)re"
      R"re(web(?:rip)?|cd(?:rip)?(?:\s*\d+)?|vinyl(?:rip)?|lp|album|single|ep|disc(?:\s*\d+)?|)re"
      R"re(deluxe(?:\s+edition)?|remaster(?:ed)?(?:\s+version)?|collector'?s\s+edition|anniversary\s+edition|)re"
      R"re(\d{3,4}\s?kbps|\d{2,3})\s*[)\]]|^\(\d{4}\)\s+)re",
      true, holdsAnyOf<"([">);
  return pattern;
}

Pattern repeatedSpaces() {
  static const Pattern pattern = compilePattern(R"re(\s{2,})re", false, holdsTwoSpacesInARow);
  return pattern;
}

Pattern edgeDashes() {
  static const Pattern pattern =
      compilePattern(R"re(^[\s\-–—]+|[\s\-–—]+$)re", false, hasSpaceOrDashAtAnEnd);
  return pattern;
}

Pattern junkTag() {
  static const Pattern pattern = compilePattern(
      R"re(^\[?(?:unknown|unknown artist|unknown album|various|various artists|va|v\.a\.)\]?$)re",
      true, startsWithAnyOf<"[uUvV">);
  return pattern;
}

Pattern lettersAndNumbers() {
  static const Pattern pattern =
      compilePattern(R"re([^\p{L}\p{N}]+)re", false, holdsNonAlphanumeric);
  return pattern;
}

Pattern parenthesisedYear() {
  static const Pattern pattern = compilePattern(R"re(\((\d{4})\))re", false, holdsAnyOf<"(">);
  return pattern;
}

Pattern yearFirst() {
  static const Pattern pattern =
      compilePattern(R"re(^(.+?)\s*\((\d{4})\)\s*(.+)$)re", false, holdsAnyOf<"(">);
  return pattern;
}

Pattern albumDash() {
  static const Pattern pattern =
      compilePattern(R"re(^(.+?)\s+[–—-]\s+(.+?)(?:\s+\(\d{4}\))?$)re", false, holdsDash);
  return pattern;
}

Pattern trailingYear() {
  static const Pattern pattern = compilePattern(R"re(\s*\(\d{4}\)\s*$)re", false, holdsAnyOf<"(">);
  return pattern;
}

Pattern leadingTrackNumber() {
  static const Pattern pattern =
      compilePattern(R"re(^\s*\d{1,3}\s*[._–—-]\s+)re", false, startsWithSpaceOrDigit);
  return pattern;
}

Pattern numberedPrefix() {
  static const Pattern pattern =
      compilePattern(R"re(^\d{1,3}\s*[._–—-]\s+)re", false, startsWithAnyOf<"0123456789">);
  return pattern;
}

Pattern dashSplit() {
  static const Pattern pattern = compilePattern(R"re(^(.+?)\s+[–—-]\s+(.+)$)re", false, holdsDash);
  return pattern;
}

Pattern enDashSplit() {
  static const Pattern pattern =
      compilePattern(R"re(^(.+?)\s+[–—]\s+(.+)$)re", false, holdsEnOrEmDash);
  return pattern;
}

Pattern singleWordAct() {
  static const Pattern pattern = compilePattern(R"re(^\p{Lu}[\p{L}.&'’-]*$)re", false,
                                                startsWithAnyOf<"ABCDEFGHIJKLMNOPQRSTUVWXYZ">);
  return pattern;
}

Pattern movementName() {
  static const Pattern pattern = compilePattern(
      R"re(^(?:symphony|sonata|concerto|prelude|fugue|allegro|adagio|andante|moderato|brioso|scherzo|overture|suite|variations|theme|intro|live|part|act|scene|movement)$)re",
      true, startsWithAnyOf<"sScCpPfFaAmMbBoOvVtTiIlL">);
  return pattern;
}

Pattern placeholderTitle() {
  static const Pattern pattern =
      compilePattern(R"re(^(track|audio|untitled)[\s._-]*\d*$)re", true, startsWithAnyOf<"tTaAuU">);
  return pattern;
}

Pattern fileExtension() {
  static const Pattern pattern = compilePattern(R"re(\.[^.]+$)re", false, holdsAnyOf<".">);
  return pattern;
}

}  // namespace quorvel::Names
