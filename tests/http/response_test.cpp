/*
 * Compares HTTP responses with the exact bytes expected on the wire. Most tests give writtenBy a
 * lambda that writes to the descriptor it receives, and check the bytes it returns. respond and
 * respondText produce a head and body, sendHead only a head, and writeAll just the given bytes.
 * The reason phrase and JSON tests work on plain values.
 */
#include "http/response.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quorvel {
namespace {

using test::writtenBy;

TEST(Respond, WritesHeadAndBodyByteForByte) {
  const std::string thirteen = R"({"a":"12345"})";
  // The expected head has the length 13 written into it, so a changed body must stop the test
  // here.
  ASSERT_EQ(thirteen.size(), 13u);
  const std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/json; charset=utf-8\r\n"
      "Content-Length: 13\r\n"
      "Connection: close\r\n\r\n";
  EXPECT_EQ(writtenBy([&](int fd) { respond(fd, 200, kJsonType, thirteen, "GET"); }),
            head + thirteen);
  // The answer to HEAD still announces 13 bytes, the length that GET would send, but ends after
  // the blank line.
  EXPECT_EQ(writtenBy([&](int fd) { respond(fd, 200, kJsonType, thirteen, "HEAD"); }), head);
  // Only the exact upper-case method suppresses the body.
  EXPECT_EQ(writtenBy([&](int fd) { respond(fd, 200, kJsonType, thirteen, "head"); }),
            head + thirteen);
}

TEST(SendHead, KeepsTheCallersOrderAndOwnsTheLength) {
  EXPECT_EQ(writtenBy([](int fd) {
              sendHead(fd, 302, {{"Location", "/base.html"}, {"Content-Type", kTextType}}, 0);
            }),
            "HTTP/1.1 302 Found\r\n"
            "Location: /base.html\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(
      writtenBy([](int fd) {
        // Both lengths supplied by the caller are dropped, whatever their letter case, and the
        // last argument is written instead. Status 418 has no phrase in the table, so it reads
        // "Unknown".
        sendHead(fd, 418, {{"content-LENGTH", "99"}, {"X-A", "b"}, {"Content-Length", "1"}}, 7);
      }),
      "HTTP/1.1 418 Unknown\r\n"
      "X-A: b\r\n"
      "Content-Length: 7\r\n"
      "Connection: close\r\n\r\n");
}

TEST(ReasonPhrase, Table) {
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "OK"},
      {206, "Partial Content"},
      {302, "Found"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {500, "Internal Server Error"},
      {418, "Unknown"},
      {0, "Unknown"},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reasonPhrase(status), phrase) << status;
}

TEST(JsonBody, CompactAndFallsBackToEmptyObject) {
  EXPECT_EQ(jsonError("Refused."), R"({"error":"Refused."})");
  EXPECT_EQ(jsonBody({{"outputs", nlohmann::json::array()}}), R"({"outputs":[]})");
  EXPECT_EQ(jsonBody({{"a", nullptr}, {"b", 1}}), R"({"a":null,"b":1})");
  // Text that is not UTF-8 cannot be serialised.
  EXPECT_EQ(jsonError("bad \xff"), "{}");
}

TEST(WriteAll, APeerThatHasGoneIsSilentAndDoesNotKillTheProcess) {
  // SIGPIPE is left at its default here, as it is before start().
  signal(SIGPIPE, SIG_DFL);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  writeAll(pair[0], std::string(100'000, 'x'));
  respondText(pair[0], 404, "Artwork not found", "GET");
  close(pair[0]);
  SUCCEED();
}

TEST(WriteAll, WritesLargeBuffersWhole) {
  // One write may accept only part of a buffer this large, so getting all of it back shows that
  // the remainder is sent too.
  const std::string big(3'000'000, 'z');
  EXPECT_EQ(writtenBy([&](int fd) { writeAll(fd, big); }), big);
  EXPECT_EQ(writtenBy([](int fd) { writeAll(fd, ""); }), "");
  EXPECT_EQ(writtenBy([](int fd) { respondText(fd, 400, "Invalid path", "GET"); }),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 12\r\nConnection: close\r\n\r\nInvalid path");
}

}  // namespace
}  // namespace quorvel
