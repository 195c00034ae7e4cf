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

// The answer for the file at the path: 200 with it whole, 206 with the one
// range asked for, or 416 for a range it does not hold. Absent when the path
// is not a regular file (a link as its last component is not followed) that
// can be opened. Further header fields (`extraHeaders`) follow the standard ones.
[[nodiscard]] std::optional<Response> fileResponse(const std::string& path,
                                                   const std::optional<std::string>& range,
                                                   const HeaderList& extraHeaders = {});

}  // namespace quorvel
