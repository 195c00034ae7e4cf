#include "http/request.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "names/text.h"

namespace quorvel {
namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";

// One recv that survives signals; 0 for a closed peer, -1 for a failure
// (a receive time-out included).
ssize_t receive(int fd, char* into, std::size_t size) {
  while (true) {
    const ssize_t n = recv(fd, into, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void parseHeaderLine(std::string_view line, std::map<std::string, std::string>& headers) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  // The name is deliberately not trimmed: "Content-Length :" is another field.
  headers[lowerCase(line.substr(0, colon))] = trim(line.substr(colon + 1));
}

std::map<std::string, std::string> parseQuery(std::string_view text) {
  std::map<std::string, std::string> query;
  for (std::string_view piece : splitDroppingEmpty(text, '&')) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      query[queryDecode(piece)] = "";
    } else {
      query[queryDecode(piece.substr(0, equals))] = queryDecode(piece.substr(equals + 1));
    }
  }
  return query;
}

// Reads until the head terminator; the bytes after it go to `rest`.
std::optional<std::string> readHead(int fd, std::string& rest) {
  std::string buffer;
  char piece[kHeadReadSize];  // filled by the kernel: no need to clear it first
  while (true) {
    const ssize_t n = receive(fd, piece, sizeof piece);
    if (n <= 0) return std::nullopt;
    // A terminator split across two reads starts up to three bytes back.
    const std::size_t searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    buffer.append(piece, static_cast<std::size_t>(n));
    if (buffer.size() > kHeadLimit) return std::nullopt;
    const std::size_t end = buffer.find(kTerminator, searchFrom);
    if (end != std::string::npos) {
      rest = buffer.substr(end + kTerminator.size());
      buffer.resize(end);
      return buffer;
    }
  }
}

void readBody(int fd, std::int64_t expected, std::string& body) {
  // Most requests have no body at all: no buffer for them.
  if (static_cast<std::int64_t>(body.size()) >= expected) return;
  std::vector<char> piece(kBodyReadSize);
  while (static_cast<std::int64_t>(body.size()) < expected) {
    const auto missing =
        static_cast<std::uint64_t>(expected - static_cast<std::int64_t>(body.size()));
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBodyReadSize, missing));
    const ssize_t n = receive(fd, piece.data(), want);
    if (n <= 0) return;
    body.append(piece.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string queryDecode(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  if (auto decoded = percentDecode(spaced)) return *decoded;
  return std::string(text);
}

std::optional<DedezUdirero> parseRequestHead(std::string_view head) {
  if (!isValidUtf8(head)) return std::nullopt;

  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(head.substr(start));
      break;
    }
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }

  const auto requestLine = splitDroppingEmpty(lines.front(), ' ');
  if (requestLine.size() < 2) return std::nullopt;

  DedezUdirero request;
  request.method = upperCase(requestLine[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) parseHeaderLine(lines[i], request.headers);

  const std::string_view target = requestLine[1];
  const std::size_t question = target.find('?');
  request.path = queryDecode(target.substr(0, question));
  if (question != std::string_view::npos) request.query = parseQuery(target.substr(question + 1));
  return request;
}

std::int64_t announcedLength(const DedezUdirero& request) {
  const auto field = request.headers.find("content-length");
  if (field == request.headers.end()) return 0;
  std::string_view text = field->second;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return negative ? 0 : value;
}

bool bodyTooLarge(const DedezUdirero& request) { return announcedLength(request) > kBodyLimit; }

std::optional<DedezUdirero> readRequestHead(int fd) {
  std::string rest;
  const auto head = readHead(fd, rest);
  if (!head) return std::nullopt;
  auto request = parseRequestHead(*head);
  if (!request) return std::nullopt;
  request->body = std::move(rest);
  return request;
}

void readAnnouncedBody(int fd, DedezUdirero& request) {
  readBody(fd, announcedLength(request), request.body);
}

std::optional<DedezUdirero> readRequest(int fd) {
  auto request = readRequestHead(fd);
  // A body above the limit is left on the wire; the router refuses it.
  if (request && !bodyTooLarge(*request)) readAnnouncedBody(fd, *request);
  return request;
}

std::optional<std::string> headerValue(const DedezUdirero& request, const std::string& name) {
  const auto found = request.headers.find(lowerCase(name));
  if (found == request.headers.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> queryValue(const DedezUdirero& request, const std::string& name) {
  const auto found = request.query.find(name);
  if (found == request.query.end()) return std::nullopt;
  return found->second;
}

}  // namespace quorvel
