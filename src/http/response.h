#pragma once
// An answer as a value: what a handler returns and the writer puts on the wire.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/descriptor.h"

namespace quorvel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// A stretch of an open file sent as a body. The descriptor is shared, so an
// answer can send from a file other answers send from too (its own position
// is never used).
struct FileRange {
  std::shared_ptr<const Descriptor> file;
  std::int64_t start = 0;
  std::int64_t length = 0;
};

// Bytes kept elsewhere (the stored track list), sent without a copy.
using SharedBytes = std::shared_ptr<const std::string>;

struct Response {
  int status = 200;
  // In the order they go out. The writer owns Content-Length (the body's
  // length) and adds Connection: close; a Content-Length given here is dropped.
  HeaderList headers;
  std::variant<std::string, SharedBytes, FileRange> body;

  std::int64_t bodyLength() const;
  // The body when it is held in memory; empty for a file range.
  std::string_view bodyBytes() const;
  // The first header of that name (compared without case), or empty.
  std::string_view header(std::string_view name) const;
};

// The file's bytes from `start` as the body (the descriptor is then shared).
FileRange fileRange(Descriptor file, std::int64_t start, std::int64_t length);

Response bytesResponse(int status, std::string_view contentType, std::string body);
Response jsonResponse(int status, std::string body);

// How a route words its failures: a JSON object {"error": message} for the
// routes the pages read as JSON, the bare message for the media routes.
enum class ErrorForm { json, text };
Response errorResponse(ErrorForm form, int status, std::string_view message);

std::string reasonPhrase(int status);
// The status line and header fields, ending with the blank line.
std::string headText(const Response& response);

// Compact JSON; "{}" when serialisation fails.
std::string jsonBody(const nlohmann::json& dictionary);
std::string jsonError(std::string_view message);

}  // namespace quorvel
