#pragma once
// One HTTP request per connection: reading and parsing it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct DedezUdirero {
  std::string method;                          // upper case
  std::string path;                            // decoded
  std::map<std::string, std::string> query;    // decoded
  std::map<std::string, std::string> headers;  // lower-case names, trimmed values
  std::string body;
};

inline constexpr std::size_t kHeadReadSize = 16384;
inline constexpr std::size_t kHeadLimit = 8'000'000;
inline constexpr std::size_t kBodyReadSize = 65536;
// A body announced above this is never read; the router answers 413.
inline constexpr std::int64_t kBodyLimit = std::int64_t{2} * 1024 * 1024 * 1024;
// A connection that sends nothing for this long is given up.
inline constexpr int kReceiveTimeoutSeconds = 30;

// Reads one request from the descriptor (never writes to or closes it).
std::optional<DedezUdirero> readRequest(int fd);
// Its two halves, for a caller that decides from the head whether the body
// is worth reading: the head with the body bytes that came with it, then the
// rest of the announced body (the same rules as readRequest).
std::optional<DedezUdirero> readRequestHead(int fd);
void readAnnouncedBody(int fd, DedezUdirero& request);

// Parses a head (the bytes before CR LF CR LF) into method, path, query and
// headers; the body is left empty. Absent when it is not a usable head.
std::optional<DedezUdirero> parseRequestHead(std::string_view head);

// The "content-length" header as the reader takes it: a signed decimal,
// 0 when missing, unreadable or negative.
std::int64_t announcedLength(const DedezUdirero& request);
// True when the announced body is above kBodyLimit (and was not read).
bool bodyTooLarge(const DedezUdirero& request);

// "+" to space, then percent escapes; the raw text when decoding fails.
std::string queryDecode(std::string_view text);
// Percent escapes only; absent when an escape is malformed or the bytes are
// not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// The pieces between separators, empty ones dropped (runs of separators
// count as one; leading and trailing ones vanish).
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);

// The header value, or absent.
std::optional<std::string> headerValue(const DedezUdirero& request, const std::string& name);
std::optional<std::string> queryValue(const DedezUdirero& request, const std::string& name);

}  // namespace quorvel
