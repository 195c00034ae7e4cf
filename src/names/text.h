#pragma once
// Unicode text helpers shared by every module. Text is UTF-8 std::string;
// ICU is used only where a rule needs case mapping or UTF-16 lengths.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Removes leading and trailing white space and line terminators: the Unicode
// separator categories (Zs, Zl, Zp), tab, U+000A..U+000D and U+0085.
std::string trim(std::string_view text);

// Full Unicode lower-casing with the root locale (not locale-dependent).
std::string lowerCase(std::string_view text);

// Full Unicode upper-casing with the root locale.
std::string upperCase(std::string_view text);

// The pieces between separators, empty ones dropped (runs of separators
// count as one; leading and trailing ones vanish).
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);
// A path's components: its pieces between "/", empty ones dropped.
std::vector<std::string_view> pathComponents(std::string_view path);

// Length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// The text cut to at most `most` bytes, never inside a UTF-8 character
// (the whole text when it fits).
std::string_view cutAtCharacter(std::string_view text, std::size_t most);

}  // namespace quorvel
