#pragma once
// Unicode text helpers shared by every module. Text is UTF-8 std::string;
// ICU is used only where a rule needs case mapping or UTF-16 lengths.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Removes leading and trailing white space and line terminators: the Unicode
// separator categories (Zs, Zl, Zp), tab, U+000A..U+000D and U+0085.
std::string trim(std::string_view text);

// Full Unicode lower-casing with the root locale (not locale-dependent).
std::string lowerCase(std::string_view text);

// Full Unicode upper-casing with the root locale.
std::string upperCase(std::string_view text);

// Length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace quorvel
