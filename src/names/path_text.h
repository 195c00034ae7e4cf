#pragma once
// Paths as text: joined, split, confined to a root and standardised on the
// text alone (the file system is never asked), their URL encoding, and the
// user's home folder they start from.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A request path confined to the root (the library's, the drops'), or absent
// when it leaves it.
[[nodiscard]] std::optional<std::string> safeLocalPath(std::string_view root,
                                                       std::string_view path);
std::string relativeToRoot(std::string_view root, std::string_view path);

// The lower-cased extension with its dot (".flac"), or empty: a name that
// only begins with a dot has none.
std::string extensionOf(std::string_view path);
// Every byte outside A-Z a-z 0-9 and -._~!()*' percent-encoded (text that is
// not UTF-8 is left as it is).
std::string encodeURIComponent(std::string_view text);

// "~" and "~user" expanded, "." and empty components dropped, each ".."
// removing the component before it, no trailing separator; on the text
// alone, links are never consulted.
std::string standardizePath(std::string_view path);
// The same without the "~" expansion.
std::string resolveDots(std::string_view path);
// The two joined with exactly one "/" between them, no trailing separator.
std::string appendPathComponent(std::string_view base, std::string_view component);
// The last component ("/" for the root) and the path without it ("/" for a
// component just under the root, empty for a bare name).
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
// The user's home folder: $HOME, else the password database.
std::string homeFolder();

}  // namespace quorvel
