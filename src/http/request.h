#pragma once
// One HTTP request per connection: reading and parsing it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"

namespace quorvel {

struct ConnectionActivity;  // connection_activity.h

// The header fields, kept as the lines they arrived in and read on demand:
// a head made of many tiny fields then costs no more memory than its bytes.
// Names are compared in lower case, values trimmed; a later field of the
// same name replaces an earlier one.
struct HeaderFields {
  std::string lines;  // the head's lines after the request line, "\r\n" between them

  std::optional<std::string> find(std::string_view name) const;
  // Every value given for the name, in order.
  std::vector<std::string> every(std::string_view name) const;
  // Adds a field that replaces any earlier one of that name.
  void set(std::string_view name, std::string_view value);
  // Every field as a map, later values replacing earlier ones.
  std::map<std::string, std::string> entries() const;
  bool operator==(const HeaderFields& other) const { return entries() == other.entries(); }
};

// The query, kept as the text after the "?" and decoded on demand: names
// and values by the query-decoding rule, a later pair of the same name
// replacing an earlier one.
struct QueryFields {
  std::string text;

  std::optional<std::string> find(std::string_view name) const;
  // Adds a pair that replaces any earlier one of that name.
  void set(std::string_view name, std::string_view value);
  std::map<std::string, std::string> entries() const;
  bool empty() const { return entries().empty(); }
  bool operator==(const QueryFields& other) const { return entries() == other.entries(); }
};

struct DedezUdirero {
  std::string method;  // upper case
  std::string path;    // decoded
  QueryFields query;
  HeaderFields headers;
  // The bytes of the body read so far, never more than the announced length.
  std::string body;
};

inline constexpr std::size_t kHeadReadSize = 16384;
inline constexpr std::size_t kHeadLimit = 8'000'000;
inline constexpr std::size_t kBodyReadSize = 65536;
// A body announced above this is never read; the router answers 413.
inline constexpr std::int64_t kBodyLimit = std::int64_t{2} * 1024 * 1024 * 1024;
// A body must bring at least kBodyMinimumProgress bytes (or all that is
// left of it) in every stretch of the body stall limit (`Limits::bodyStall`),
// or the sender is given up.
inline constexpr std::int64_t kBodyMinimumProgress = 65536;

using RequestClock = std::chrono::steady_clock;

// A head arriving piece by piece, for a reader that waits on many
// connections at once and takes from each what it has.
struct PartialHead {
  std::string bytes;         // everything received so far
  std::size_t searched = 0;  // bytes already known to hold no terminator
};
enum class HeadProgress { incomplete, complete, failed };
// Takes what the descriptor holds now, without waiting, and stops at the
// end of the head. Failed when the peer left, a read failed or the head
// outgrew kHeadLimit.
HeadProgress receiveHeadBytes(int fd, PartialHead& head);
// The request of a complete head, with the body bytes that came with it
// (never more than announced); absent when it is not a usable head.
[[nodiscard]] std::optional<DedezUdirero> finishHead(PartialHead head);

// The rest of the announced body, read into the request once its head is
// in; whether the whole body arrived.
bool readAnnouncedBody(int fd, DedezUdirero& request,
                       std::chrono::milliseconds stallLimit = Limits{}.bodyStall,
                       ConnectionActivity* activity = nullptr);

// The part of an announced body still on the wire, read piece by piece at
// the pace above.
struct BodyReader {
  int fd = -1;
  std::int64_t remaining = 0;  // bytes of the body still to read
  RequestClock::time_point windowStart = RequestClock::now();
  std::int64_t windowBytes = 0;
  std::chrono::milliseconds stallLimit = Limits{}.bodyStall;
  // The connection's activity, marked as taking a body while one arrives (null: none kept).
  ConnectionActivity* activity = nullptr;
};
// For the request whose head (and whatever body came with it) was read.
BodyReader bodyReaderFor(int fd, const DedezUdirero& request,
                         std::chrono::milliseconds stallLimit = Limits{}.bodyStall,
                         ConnectionActivity* activity = nullptr);
// Up to `size` bytes of the body; 0 once it is all in; -1 when the peer
// left, failed or stalled before that.
long long readBodyPiece(BodyReader& reader, char* into, std::size_t size);

// Parses a head (the bytes before CR LF CR LF) into method, path, query and
// headers; the body is left empty. Absent when it is not a usable head.
std::optional<DedezUdirero> parseRequestHead(std::string head);

// The "content-length" header as the reader takes it: a signed decimal,
// 0 when missing, unreadable or negative.
std::int64_t announcedLength(const DedezUdirero& request);
// True when the announced body is above kBodyLimit (and was not read).
bool bodyTooLarge(const DedezUdirero& request);
// The body's framing cannot be trusted: a transfer coding (never taken), or
// length fields that disagree.
bool hasTransferCoding(const DedezUdirero& request);
bool hasConflictingLengths(const DedezUdirero& request);

// "+" to space, then percent escapes; the raw text when decoding fails.
std::string queryDecode(std::string_view text);
// Percent escapes only; absent when an escape is malformed or the bytes are
// not valid UTF-8.
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text);

// The header value, or absent.
std::optional<std::string> headerValue(const DedezUdirero& request, const std::string& name);
std::optional<std::string> queryValue(const DedezUdirero& request, const std::string& name);

}  // namespace quorvel
