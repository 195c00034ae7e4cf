/*
 * Checks how a request is read from a connection and taken apart into method, path, query, header
 * fields and body. Tests that need a connection pass byte pieces to `feedPieces`, mostly through
 * `readFrom`; a thread sends them over a packet socket pair while the reader works on the other
 * end. The remaining tests give a head straight to `parseRequestHead`, mostly through `parsed`, or
 * a string to the decoders. The tests share no state, so their order does not matter.
 */
#include "http/request.h"

#include <gtest/gtest.h>

#include <tuple>

#include "http/wire_fixture.h"
#include "support/blocking_reader.h"

namespace quorvel {
namespace {

using test::feedPieces;
using test::readRequest;
using test::readRequestHead;

std::optional<DedezUdirero> readFrom(const std::vector<std::string>& pieces,
                                     bool holdOpen = false) {
  return feedPieces<std::optional<DedezUdirero>>(pieces, readRequest, holdOpen);
}

// Parses without a socket; the head may lack its blank line, as most callers leave it out. A
// refused head records a failure and yields a default request, so the caller goes on instead of
// reading an empty optional.
DedezUdirero parsed(const std::string& head) {
  auto request = parseRequestHead(head);
  EXPECT_TRUE(request.has_value()) << head;
  return request.value_or(DedezUdirero{});
}

TEST(ReadRequest, AssemblesAHeadSentInManySmallPieces) {
  const std::string text = "get /api/simulation/media?path=a%2Fb.flac HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::string> pieces;
  // No three-byte piece can hold the four-byte terminator, so the reader must find it across
  // reads.
  for (std::size_t i = 0; i < text.size(); i += 3) pieces.push_back(text.substr(i, 3));
  const auto request = readFrom(pieces);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->path, "/api/simulation/media");
  EXPECT_EQ(request->query.entries(), (std::map<std::string, std::string>{{"path", "a/b.flac"}}));
  EXPECT_EQ(request->headers.find("host"), "x");
  EXPECT_EQ(request->body, "");
}

TEST(ReadRequest, FindsATerminatorSplitBetweenReads) {
  // Cuts the terminator after one, two or three bytes. At 2, one read ends with the first CRLF and
  // the next begins with the second, directly followed by the body.
  for (std::size_t split = 1; split < 4; ++split) {
    const std::string terminator = "\r\n\r\n";
    const auto request =
        readFrom({"GET /x HTTP/1.1\r\nContent-Length: 4" + terminator.substr(0, split),
                  terminator.substr(split) + "tail"});
    ASSERT_TRUE(request) << split;
    EXPECT_EQ(request->path, "/x");
    EXPECT_EQ(request->body, "tail");
  }
}

TEST(ReadRequest, RefusesWhatIsNotAUsableHead) {
  // With no pieces, the feeder shuts down its end at once and the reader meets the end of the
  // stream. The next two cases also end without a terminator; the remaining three have one and are
  // refused for their request line.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"nothing sent", {}},
      {"peer closes inside the head", {"GET / HTTP/1.1\r\nHost: x\r\n"}},
      {"bare line feeds never end the head", {"GET / HTTP/1.1\n\n"}},
      {"a single token", {"GET\r\n\r\n"}},
      {"only spaces", {"   \r\n\r\n"}},
      {"not UTF-8", {"GET /\xff HTTP/1.1\r\n\r\n"}},
  };
  for (const auto& [name, pieces] : cases) EXPECT_FALSE(readFrom(pieces)) << name;
}

// Builds a head of exactly `total` bytes including its terminator.
std::vector<std::string> headOfSize(std::size_t total) {
  std::string text = "GET / HTTP/1.1\r\nX-Fill: ";
  // The fixed start takes 24 bytes and the terminator 4, so a total of 100 gets 72 fill bytes. A
  // total under 28 would wrap the unsigned subtraction.
  text.append(total - text.size() - 4, 'a');
  text += "\r\n\r\n";
  std::vector<std::string> pieces;
  // One read's worth per piece, because a packet longer than the receive buffer loses its excess.
  for (std::size_t i = 0; i < text.size(); i += kHeadReadSize)
    pieces.push_back(text.substr(i, kHeadReadSize));
  return pieces;
}

TEST(ReadRequest, HeadLimitCountsEveryByteBeforeTheSearch) {
  // The limit itself is allowed, terminator included; one byte more is refused.
  EXPECT_TRUE(readFrom(headOfSize(kHeadLimit)));
  EXPECT_FALSE(readFrom(headOfSize(kHeadLimit + 1)));
}

TEST(ReadRequest, BodyFollowsTheAnnouncedLength) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string body;
  };
  const std::string big(200'000, 'b');
  std::vector<std::string> bigPieces = {"POST /d HTTP/1.1\r\nContent-Length: 200000\r\n\r\n"};
  for (std::size_t i = 0; i < big.size(); i += 10'000) bigPieces.push_back(big.substr(i, 10'000));
  // A length that does not convert counts as zero, so the body is empty although `ab` came with
  // the head. The pipelined case takes one byte of its second piece: `ab` plus `c` makes 3.
  // Chunked data without a length is not decoded.
  const std::vector<Case> cases = {
      {"read across pieces", bigPieces, big},
      {"shorter when the peer closes",
       {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd"},
       "abcd"},
      {"cut to the length", {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcdef"}, "ab"},
      {"a pipelined request is no part of it",
       {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", "cGET / HTTP/1.1\r\n\r\n"},
       "abc"},
      {"not a number", {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nab", "cdefg"}, ""},
      {"negative", {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nab", "cdefg"}, ""},
      {"plus sign", {"POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", "abc"}, "abc"},
      {"no length, chunked",
       {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc", "\r\n0\r\n\r\n"},
       ""},
  };
  for (const auto& c : cases) {
    const auto request = readFrom(c.pieces);
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->body, c.body) << c.name;
  }
}

TEST(ReadRequest, AHeadMustArriveWhollyByItsDeadline) {
  // Bytes keep coming, but the deadline counts from the start, not per read.
  const auto started = RequestClock::now();
  const auto request = feedPieces<std::optional<DedezUdirero>>(
      {"GET / HTTP/1.1\r\n", "Host: x\r\n"},
      [](int fd) {
        // The deadline is one point in time, fixed when the reader starts. The head has no blank
        // line and the peer stays open, so neither a terminator nor the end of the stream can
        // finish the read first.
        return readRequestHead(fd, RequestClock::now() + std::chrono::milliseconds(300));
      },
      /*holdOpen=*/true);
  EXPECT_FALSE(request);
  // Eight seconds is below the 10 second receive timeout in `feedPieces`, so a reader stopped only
  // by that timeout would fail here.
  EXPECT_LT(RequestClock::now() - started, std::chrono::seconds(8));
}

TEST(ReadRequest, FramingThatCannotBeTrusted) {
  // Each row holds the fields, then whether a transfer coding and conflicting lengths are
  // expected. Lengths compare as text: 5 and +5 convert to the same number yet conflict, while two
  // plain 5s do not. Even `identity` counts as a coding.
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      {"Content-Length: 5\r\nContent-Length: 5", false, false},
      {"Content-Length: 5\r\ncontent-length: 6", false, true},
      {"Content-Length: 5\r\nContent-Length: +5", false, true},
      {"Transfer-Encoding: chunked", true, false},
      {"Transfer-Encoding: identity\r\nContent-Length: 5", true, false},
      {"Transfer-Encoding : chunked", false, false},  // another field name
  };
  for (const auto& [fields, coded, conflicting] : cases) {
    const DedezUdirero request = parsed("POST / HTTP/1.1\r\n" + fields);
    EXPECT_EQ(hasTransferCoding(request), coded) << fields;
    EXPECT_EQ(hasConflictingLengths(request), conflicting) << fields;
  }
}

TEST(ReadRequest, ManyFieldsCostNoMoreThanTheirBytes) {
  std::string head = "GET / HTTP/1.1";
  for (int i = 0; i < 100'000; ++i) head += "\r\nf" + std::to_string(i) + ":" + std::to_string(i);
  const std::size_t size = head.size();
  const DedezUdirero request = parsed(head);
  // The fields stay in the head's own buffer: no copy, no node per field.
  EXPECT_LE(request.headers.lines.capacity(), 2 * size);
  // Looking up the last and the first field shows that a search covers the whole buffer.
  EXPECT_EQ(request.headers.find("f99999"), "99999");
  EXPECT_EQ(request.headers.find("f0"), "0");
}

TEST(ReadRequest, LeavesABodyAboveTheLimitUnread) {
  // The peer stays connected: a reader that waited for 3 GB would never return.
  const auto request = readFrom(
      {"POST /api/simulation/drop HTTP/1.1\r\nContent-Length: 3000000000\r\n\r\nabc", "def"},
      /*holdOpen=*/true);
  // 3,000,000,000 is above the limit of 2,147,483,648, so the reader returns with the three bytes
  // that came with the head and does not wait for more.
  ASSERT_TRUE(request);
  EXPECT_TRUE(bodyTooLarge(*request));
  EXPECT_EQ(request->body, "abc");
}

TEST(AnnouncedLength, ConvertsASignedDecimalOrGivesZero) {
  // The whole value must be digits after at most one sign. A negative number, or one too large for
  // 64 bits such as the twenty nines, becomes zero.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"", 0},
      {"12", 12},
      {"+12", 12},
      {"-12", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"+-1", 0},
      {"-", 0},
      {"12a", 0},
      {"99999999999999999999", 0},
      {"2147483648", kBodyLimit},
  };
  for (const auto& [value, expected] : cases) {
    const auto request = parsed("POST / HTTP/1.1\r\nContent-Length: " + value);
    EXPECT_EQ(announcedLength(request), expected) << value;
  }
  // The limit is inclusive: a body of exactly 2,147,483,648 bytes is accepted and one byte more is
  // too large.
  EXPECT_FALSE(bodyTooLarge(parsed("POST / HTTP/1.1\r\nContent-Length: 2147483648")));
  EXPECT_TRUE(bodyTooLarge(parsed("POST / HTTP/1.1\r\nContent-Length: 2147483649")));
  // A space before the colon makes another field name.
  EXPECT_EQ(announcedLength(parsed("POST / HTTP/1.1\r\nContent-Length : 5")), 0);
}

TEST(ParseRequestHead, RequestLine) {
  // A run of spaces separates like a single one, and the pieces after the target change nothing
  // here. The plus in the path becomes a space.
  const auto request = parsed("get   /a+b.js   HTTP/1.1  extra");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/a b.js");
  EXPECT_TRUE(request.query.empty());
  EXPECT_TRUE(parsed("GET /p?").query.empty());
  EXPECT_FALSE(parseRequestHead("GET"));
  EXPECT_FALSE(parseRequestHead(""));
  // Only the space separates: a tab stays inside the piece.
  EXPECT_FALSE(parseRequestHead("GET\t/"));
}

TEST(ParseRequestHead, QueryDecodingTable) {
  using Query = std::map<std::string, std::string>;
  // The first equals sign ends the name, and a later duplicate replaces the earlier value.
  // Decoding is all or nothing: `a+%zz` keeps its plus because the escape is malformed, and %FF
  // stays as sent because that byte is not UTF-8.
  const std::vector<std::pair<std::string, Query>> cases = {
      {"a=1&a=2", {{"a", "2"}}},
      {"x", {{"x", ""}}},
      {"&&", {}},
      {"k=a=b", {{"k", "a=b"}}},
      {"v=100%", {{"v", "100%"}}},
      {"v=a+b", {{"v", "a b"}}},
      {"v=a%2Bb", {{"v", "a+b"}}},
      {"v=a+%zz", {{"v", "a+%zz"}}},
      {"v=%FF", {{"v", "%FF"}}},
      {"v=%C3%A9", {{"v", "\xC3\xA9"}}},
      {"=v", {{"", "v"}}},
      {"a=b?c&d", {{"a", "b?c"}, {"d", ""}}},
      {"n%20m=1", {{"n m", "1"}}},
  };
  for (const auto& [query, expected] : cases) {
    const DedezUdirero request = parsed("GET /p?" + query + " HTTP/1.1");
    EXPECT_EQ(request.query.entries(), expected) << query;
    for (const auto& [name, value] : expected) EXPECT_EQ(request.query.find(name), value) << query;
  }
  EXPECT_EQ(parsed("GET /%2Fassets%2Fapp.js").path, "//assets/app.js");
  // Decoding happens once: %25 becomes a percent sign, and the %2e this forms is not decoded
  // again.
  EXPECT_EQ(parsed("GET /%252e%252e/x").path, "/%2e%2e/x");
  EXPECT_EQ(parsed("GET /a+%zz").path, "/a+%zz");
}

TEST(ParseRequestHead, HeaderRules) {
  // A blank line does not stop this parser, and a line without a colon is skipped. Names are
  // lower-cased, values are trimmed, and the split is at the first colon, so the host keeps its
  // port.
  const auto request = parsed(
      "GET / HTTP/1.1\r\n"
      "X-Test:   v  \r\n"
      "no colon here\r\n"
      "Host: 127.0.0.1:4198\r\n"
      "Range: bytes=0-1\r\n"
      "range: bytes=5-6\r\n"
      "Empty:\r\n"
      "\r\n"
      "After-Blank: kept");
  const std::map<std::string, std::string> expected = {
      {"x-test", "v"}, {"host", "127.0.0.1:4198"}, {"range", "bytes=5-6"},
      {"empty", ""},   {"after-blank", "kept"},
  };
  EXPECT_EQ(request.headers.entries(), expected);
  for (const auto& [name, value] : expected) EXPECT_EQ(request.headers.find(name), value) << name;
  // `find` and `entries` give the last of the repeated fields, while `every` returns both in order
  // of arrival.
  EXPECT_EQ(request.headers.every("range"), (std::vector<std::string>{"bytes=0-1", "bytes=5-6"}));
  EXPECT_EQ(headerValue(request, "Range"), "bytes=5-6");
  EXPECT_EQ(headerValue(request, "origin"), std::nullopt);
}

TEST(QueryDecode, PercentDecodeRejectsMalformedEscapes) {
  EXPECT_EQ(percentDecode("a%41"), "aA");
  EXPECT_EQ(percentDecode("a+b"), "a+b");
  EXPECT_EQ(percentDecode("%4"), std::nullopt);
  EXPECT_EQ(percentDecode("%"), std::nullopt);
  EXPECT_EQ(percentDecode("%g0"), std::nullopt);
  // %C3 is well formed as an escape but begins a two-byte UTF-8 sequence that never ends, so the
  // result is refused.
  EXPECT_EQ(percentDecode("%C3"), std::nullopt);
  // When decoding fails the input comes back whole, so the plus is not turned into a space either.
  EXPECT_EQ(queryDecode("a+b%"), "a+b%");
}

}  // namespace
}  // namespace quorvel
