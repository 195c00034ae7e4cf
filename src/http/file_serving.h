#pragma once
// Serving one file with its content type and a single byte range.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/descriptor.h"
#include "http/response.h"
#include "names/pattern.h"

namespace quorvel {

inline constexpr std::size_t kStreamPieceSize = 65536;

// Lower-case extension without the dot -> content type (24 entries).
const std::map<std::string, std::string>& staticContentTypes();
// The table's type for the path's extension, else "application/octet-stream".
std::string contentTypeFor(std::string_view path);
Pattern rangePattern();

struct OpenedFile {
  Descriptor file;
  std::int64_t size = 0;
};
enum class Links { followed, refused };
// The path opened for reading when it is a regular file (a link as its last
// component followed or refused), with its size; absent otherwise.
[[nodiscard]] std::optional<OpenedFile> openRegularFile(const std::string& path, Links links);

// Writes 200, 206 or 416 and returns true; false (nothing written) when the
// path is not a regular file (a link is not followed) that can be opened.
// Further header fields (`extraHeaders`) follow the standard ones.
[[nodiscard]] bool serveFile(int fd, const std::string& path,
                             const std::optional<std::string>& range, std::string_view method,
                             const HeaderList& extraHeaders = {});
void streamFile(int fd, const std::string& path, std::int64_t start, std::int64_t length);
// The same from a descriptor already open (its own position is left alone).
void streamDescriptor(int fd, int file, std::int64_t start, std::int64_t length);
// The head announcing `length` bytes, then those bytes of the open file from
// `start`, sent together in full-sized segments.
void sendHeadAndFile(int fd, int status, const HeaderList& headers, int file, std::int64_t start,
                     std::int64_t length);

}  // namespace quorvel
