/*
 * Splits, trims, case-maps, measures and cuts UTF-8 text held as bytes. Trimming, UTF-16 counting
 * and validation step through it with one strict decoder, which answers 0 for ill-formed bytes:
 * trimming then stops, counting hands the text to ICU and validation fails. Pieces and cuts
 * returned as views point into the caller's text, which must outlive them.
 */
#include "names/text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quorvel {

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator, find gives npos and min turns it into the text's end, so the
    // last piece is still taken and start then passes the size, ending the loop. "a//b" gives "a"
    // and "b".
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::vector<std::string_view> pathComponents(std::string_view path) {
  return splitDroppingEmpty(path, '/');
}
namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0.
// Overlong forms, surrogates and values above U+10FFFF are ill-formed.
std::size_t sequenceLength(std::string_view bytes, char32_t* codePoint) {
  // The first byte is read unchecked, so callers pass at least one. On a 0 result codePoint stays
  // unwritten, so they test the length before reading it.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the three-byte minimum
  // 0x800, and ED A0 80 decodes to the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool isTrimmed(char32_t c) {
  // U+0085 is named here because ICU classes it as a control character, not a separator.
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  if (c < 0x80) return c == 0x20;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string mapCase(std::string_view text, bool lower) {
  if (isAscii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
  }
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (lower) {
    // The root locale keeps the result independent of the user's language settings; under Turkish
    // rules "I" would not become "i".
    unicode.toLower(icu::Locale::getRoot());
  } else {
    unicode.toUpper(icu::Locale::getRoot());
  }
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    const std::size_t length = sequenceLength(text.substr(begin), &c);
    if (length == 0 || !isTrimmed(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last sequence (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    char32_t c;
    const std::size_t length = sequenceLength(text.substr(start, end - start), &c);
    // The sequence must fill the whole step back: in "a" followed by a stray 0x80 the step covers
    // two bytes but "a" decodes as one, so trimming stops there.
    if (length != end - start || !isTrimmed(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string lowerCase(std::string_view text) { return mapCase(text, true); }

std::string upperCase(std::string_view text) { return mapCase(text, false); }

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t length = sequenceLength(text.substr(i), &c);
    if (length == 0) {
      // Ill-formed bytes: count them as the conversion to UTF-16 would.
      return static_cast<std::size_t>(
          icu::UnicodeString::fromUTF8(
              icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
              .length());
    }
    // Code points from U+10000 up take a surrogate pair in UTF-16, so a four-byte character counts
    // 2.
    units += c >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    const std::size_t length = sequenceLength(bytes.substr(i), &c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view cutAtCharacter(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  // The text is longer than the limit here, so text[end] is in range. Cutting "aé" (three bytes)
  // at 2 lands inside "é" and gives "a".
  std::size_t end = most;
  // Back to the first byte of the character the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace quorvel
