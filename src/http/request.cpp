#include "http/request.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "base/deadline.h"
#include "http/connection_activity.h"
#include "names/path_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";
constexpr int kHeadReadsAtOnce = 16;

// Waits until bytes are there or the deadline passes; false for a failure
// or a deadline that passed.
bool readableBefore(int fd, RequestClock::time_point deadline) {
  while (true) {
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// One recv once bytes are there, waiting no later than the deadline; 0 for
// a closed peer, -1 for a failure or a deadline that passed.
ssize_t receiveBefore(int fd, char* into, std::size_t size, RequestClock::time_point deadline) {
  while (true) {
    if (!readableBefore(fd, deadline)) return -1;
    const ssize_t n = recv(fd, into, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the field name, lower-cased as the reader does, is `lowerName`.
bool nameIs(std::string_view fieldName, std::string_view lowerName) {
  if (!isAscii(fieldName)) return lowerCase(fieldName) == lowerName;
  return fieldName.size() == lowerName.size() &&
         std::equal(fieldName.begin(), fieldName.end(), lowerName.begin(),
                    [](char a, char b) { return asciiLower(a) == b; });
}

// Calls visit(name, raw value) for every line with a colon. The name is
// deliberately not trimmed: "Content-Length :" is another field.
template <typename Visit>
void forEachField(std::string_view lines, Visit visit) {
  for (std::size_t start = 0; start <= lines.size();) {
    std::size_t end = lines.find("\r\n", start);
    if (end == std::string_view::npos) end = lines.size();
    const std::string_view line = lines.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) visit(line.substr(0, colon), line.substr(colon + 1));
    start = end + 2;
  }
}

// Calls visit(raw name, raw value) for every piece of the query.
template <typename Visit>
void forEachPair(std::string_view text, Visit visit) {
  for (std::string_view piece : splitDroppingEmpty(text, '&')) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      visit(piece, std::string_view());
    } else {
      visit(piece.substr(0, equals), piece.substr(equals + 1));
    }
  }
}

// The buffer grows by doubling up to the limit and no further, so a head
// near the limit is held in at most one buffer about its own size.
void makeRoom(std::string& buffer, std::size_t needed) {
  if (buffer.capacity() >= needed) return;
  const std::size_t ceiling = kHeadLimit + kHeadReadSize;
  buffer.reserve(std::min(std::max(needed, 2 * buffer.capacity()), std::max(ceiling, needed)));
}

// The first two pieces of the request line, split at runs of spaces.
bool requestLinePieces(std::string_view line, std::string_view& method, std::string_view& target) {
  std::string_view* const into[] = {&method, &target};
  std::size_t at = 0;
  for (std::string_view* piece : into) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return false;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    *piece = line.substr(at, end - at);
    at = end;
  }
  return true;
}

}  // namespace

std::optional<std::string> HeaderFields::find(std::string_view name) const {
  std::optional<std::string_view> found;
  forEachField(lines, [&](std::string_view field, std::string_view value) {
    if (nameIs(field, name)) found = value;
  });
  if (!found) return std::nullopt;
  return trim(*found);
}

std::vector<std::string> HeaderFields::every(std::string_view name) const {
  std::vector<std::string> values;
  forEachField(lines, [&](std::string_view field, std::string_view value) {
    if (nameIs(field, name)) values.push_back(trim(value));
  });
  return values;
}

void HeaderFields::set(std::string_view name, std::string_view value) {
  if (!lines.empty()) lines += "\r\n";
  lines.append(name).append(": ").append(value);
}

std::map<std::string, std::string> HeaderFields::entries() const {
  std::map<std::string, std::string> fields;
  forEachField(lines, [&](std::string_view field, std::string_view value) {
    fields[lowerCase(field)] = trim(value);
  });
  return fields;
}

std::optional<std::string> QueryFields::find(std::string_view name) const {
  std::optional<std::string_view> found;
  forEachPair(text, [&](std::string_view rawName, std::string_view value) {
    if (queryDecode(rawName) == name) found = value;
  });
  if (!found) return std::nullopt;
  return queryDecode(*found);
}

void QueryFields::set(std::string_view name, std::string_view value) {
  if (!text.empty()) text += '&';
  text.append(encodeURIComponent(name)).append("=").append(encodeURIComponent(value));
}

std::map<std::string, std::string> QueryFields::entries() const {
  std::map<std::string, std::string> pairs;
  forEachPair(text, [&](std::string_view name, std::string_view value) {
    pairs[queryDecode(name)] = queryDecode(value);
  });
  return pairs;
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

std::optional<DedezUdirero> parseRequestHead(std::string head) {
  if (!isValidUtf8(head)) return std::nullopt;

  const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
  std::string_view method, target;
  if (!requestLinePieces(std::string_view(head).substr(0, lineEnd), method, target)) {
    return std::nullopt;
  }
  DedezUdirero request;
  request.method = upperCase(method);
  const std::size_t question = target.find('?');
  request.path = queryDecode(target.substr(0, question));
  if (question != std::string_view::npos) request.query.text = target.substr(question + 1);
  // The field lines stay where they are, in the head's own buffer.
  head.erase(0, std::min(lineEnd + 2, head.size()));
  request.headers.lines = std::move(head);
  return request;
}

std::int64_t announcedLength(const DedezUdirero& request) {
  const auto field = request.headers.find("content-length");
  if (!field) return 0;
  std::string_view text = *field;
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

bool hasTransferCoding(const DedezUdirero& request) {
  return !request.headers.every("transfer-encoding").empty();
}

bool hasConflictingLengths(const DedezUdirero& request) {
  const std::vector<std::string> lengths = request.headers.every("content-length");
  return std::any_of(lengths.begin(), lengths.end(),
                     [&](const std::string& length) { return length != lengths.front(); });
}

HeadProgress receiveHeadBytes(int fd, PartialHead& head) {
  // A few reads at a time: a large head still arrives quickly, and one
  // connection never holds up the others waiting on the same reader.
  for (int read = 0; read < kHeadReadsAtOnce; ++read) {
    const std::size_t had = head.bytes.size();
    makeRoom(head.bytes, had + kHeadReadSize);
    // The kernel fills the new bytes: they need no clearing first.
    head.bytes.resize(had + kHeadReadSize);
    const ssize_t n = recv(fd, head.bytes.data() + had, kHeadReadSize, MSG_DONTWAIT);
    head.bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadProgress::incomplete;
    if (n <= 0 || head.bytes.size() > kHeadLimit) return HeadProgress::failed;
    // A terminator split across two reads starts up to three bytes back.
    const std::size_t end = head.bytes.find(kTerminator, head.searched);
    if (end != std::string::npos) {
      head.searched = end;
      return HeadProgress::complete;
    }
    head.searched = head.bytes.size() >= 3 ? head.bytes.size() - 3 : 0;
  }
  return HeadProgress::incomplete;
}

std::optional<DedezUdirero> finishHead(PartialHead head) {
  const std::size_t end = head.bytes.find(kTerminator, head.searched);
  if (end == std::string::npos) return std::nullopt;
  std::string rest = head.bytes.substr(end + kTerminator.size());
  head.bytes.resize(end);
  auto request = parseRequestHead(std::move(head.bytes));
  if (!request) return std::nullopt;
  // Whatever came after the announced body (a pipelined request) is no part of it.
  const auto announced = static_cast<std::uint64_t>(announcedLength(*request));
  if (rest.size() > announced) rest.resize(static_cast<std::size_t>(announced));
  request->body = std::move(rest);
  return request;
}

BodyReader bodyReaderFor(int fd, const DedezUdirero& request, std::chrono::milliseconds stallLimit,
                         ConnectionActivity* activity) {
  BodyReader reader;
  reader.fd = fd;
  reader.stallLimit = stallLimit;
  reader.activity = activity;
  reader.remaining = std::max<std::int64_t>(
      0, announcedLength(request) - static_cast<std::int64_t>(request.body.size()));
  return reader;
}

long long readBodyPiece(BodyReader& reader, char* into, std::size_t size) {
  if (reader.remaining <= 0) return 0;
  ConnectionActivity* const activity = reader.activity;
  if (activity != nullptr) activity->phase = ConnectionPhase::body;
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(reader.remaining, static_cast<std::int64_t>(size)));
  // A closed peer, a failed read, or a window that ended short of its share.
  const ssize_t n = receiveBefore(reader.fd, into, want, reader.windowStart + reader.stallLimit);
  if (n <= 0) {
    if (activity != nullptr) activity->phase = ConnectionPhase::working;
    return -1;
  }
  // The share of a window is what was left of the body when it began, at most the minimum.
  const std::int64_t share = std::min(kBodyMinimumProgress, reader.remaining + reader.windowBytes);
  reader.remaining -= n;
  reader.windowBytes += n;
  if (reader.windowBytes >= share) {
    reader.windowStart = RequestClock::now();
    reader.windowBytes = 0;
  }
  if (activity != nullptr) {
    activity->noteProgress();
    if (reader.remaining == 0) activity->phase = ConnectionPhase::working;
  }
  return n;
}

bool readAnnouncedBody(int fd, DedezUdirero& request, std::chrono::milliseconds stallLimit,
                       ConnectionActivity* activity) {
  BodyReader reader = bodyReaderFor(fd, request, stallLimit, activity);
  // Most requests have no body at all: no buffer for them.
  if (reader.remaining == 0) return true;
  std::vector<char> piece(kBodyReadSize);
  while (true) {
    const long long n = readBodyPiece(reader, piece.data(), piece.size());
    if (n == 0) return true;
    if (n < 0) return false;
    request.body.append(piece.data(), static_cast<std::size_t>(n));
  }
}

std::optional<std::string> headerValue(const DedezUdirero& request, const std::string& name) {
  return request.headers.find(lowerCase(name));
}

std::optional<std::string> queryValue(const DedezUdirero& request, const std::string& name) {
  return request.query.find(name);
}

}  // namespace quorvel
