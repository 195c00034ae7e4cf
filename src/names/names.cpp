#include "names/names.h"

// Each pattern is compiled on first use, once per process (the function-local
// static is initialised under the compiler's thread-safe guard). Where a pattern
// cannot match without a certain character (a bracket, a dash, a dot), that
// character is named so the helpers skip the engine for the many names without
// it; these lists follow from the literal characters every match must contain.

namespace quorvel::Names {

Pattern trackNumberPrefix() {
  static const Pattern pattern = compilePattern(R"re(^(?:\s*\d{1,3}[\s._-]+)+)re");
  return pattern;
}

Pattern separators() {
  static const Pattern pattern = compilePattern(R"re([_\s]+)re");
  return pattern;
}

Pattern pathSeparators() {
  static const Pattern pattern = compilePattern(R"re([\s._-]+)re");
  return pattern;
}

Pattern setOrDisc() {
  static const Pattern pattern = compilePattern(R"re(^(?:disc|cd)\s*\d*$)re", true);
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
      true, {"(", "["});
  return pattern;
}

Pattern repeatedSpaces() {
  static const Pattern pattern = compilePattern(R"re(\s{2,})re");
  return pattern;
}

Pattern edgeDashes() {
  static const Pattern pattern = compilePattern(R"re(^[\s\-–—]+|[\s\-–—]+$)re");
  return pattern;
}

Pattern junkTag() {
  static const Pattern pattern = compilePattern(
      R"re(^\[?(?:unknown|unknown artist|unknown album|various|various artists|va|v\.a\.)\]?$)re",
      true);
  return pattern;
}

Pattern lettersAndNumbers() {
  static const Pattern pattern = compilePattern(R"re([^\p{L}\p{N}]+)re");
  return pattern;
}

Pattern parenthesisedYear() {
  static const Pattern pattern = compilePattern(R"re(\((\d{4})\))re", false, {"("});
  return pattern;
}

Pattern yearFirst() {
  static const Pattern pattern =
      compilePattern(R"re(^(.+?)\s*\((\d{4})\)\s*(.+)$)re", false, {"("});
  return pattern;
}

Pattern albumDash() {
  static const Pattern pattern =
      compilePattern(R"re(^(.+?)\s+[–—-]\s+(.+?)(?:\s+\(\d{4}\))?$)re", false, {"-", "–", "—"});
  return pattern;
}

Pattern trailingYear() {
  static const Pattern pattern = compilePattern(R"re(\s*\(\d{4}\)\s*$)re", false, {"("});
  return pattern;
}

Pattern leadingTrackNumber() {
  static const Pattern pattern = compilePattern(R"re(^\s*\d{1,3}\s*[._–—-]\s+)re");
  return pattern;
}

Pattern numberedPrefix() {
  static const Pattern pattern = compilePattern(R"re(^\d{1,3}\s*[._–—-]\s+)re");
  return pattern;
}

Pattern dashSplit() {
  static const Pattern pattern =
      compilePattern(R"re(^(.+?)\s+[–—-]\s+(.+)$)re", false, {"-", "–", "—"});
  return pattern;
}

Pattern enDashSplit() {
  static const Pattern pattern = compilePattern(R"re(^(.+?)\s+[–—]\s+(.+)$)re", false, {"–", "—"});
  return pattern;
}

Pattern singleWordAct() {
  static const Pattern pattern = compilePattern(R"re(^\p{Lu}[\p{L}.&'’-]*$)re");
  return pattern;
}

Pattern movementName() {
  static const Pattern pattern = compilePattern(
      R"re(^(?:symphony|sonata|concerto|prelude|fugue|allegro|adagio|andante|moderato|brioso|scherzo|overture|suite|variations|theme|intro|live|part|act|scene|movement)$)re",
      true);
  return pattern;
}

Pattern placeholderTitle() {
  static const Pattern pattern = compilePattern(R"re(^(track|audio|untitled)[\s._-]*\d*$)re", true);
  return pattern;
}

Pattern fileExtension() {
  static const Pattern pattern = compilePattern(R"re(\.[^.]+$)re", false, {"."});
  return pattern;
}

}  // namespace quorvel::Names
