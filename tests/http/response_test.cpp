/*
 * Checks the exact bytes of HTTP responses and the helpers that build them. `sent` runs
 * `sendResponse` on a descriptor and returns what was written, so the wire tests can compare whole
 * strings, while the head, reason phrase and JSON helpers are called directly. The test of a
 * vanished peer makes its own socket pair, because it needs the other end closed before the first
 * write.
 */
#include "http/response.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/response_writer.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using test::writtenBy;

std::string sent(const Response& response, const std::string& method = "GET") {
  return writtenBy([&](int fd) { sendResponse(fd, response, method); });
}

TEST(SendResponse, WritesHeadAndBodyByteForByte) {
  const std::string thirteen = R"({"a":"12345"})";
  // The expected head states 13 by hand, so this stops the test early if the literal's size ever
  // changes.
  ASSERT_EQ(thirteen.size(), 13u);
  const std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/json; charset=utf-8\r\n"
      "Content-Length: 13\r\n"
      "Connection: close\r\n\r\n";
  const Response response = jsonResponse(200, thirteen);
  EXPECT_EQ(sent(response), head + thirteen);
  // HEAD still announces 13 bytes although none of them follow.
  EXPECT_EQ(sent(response, "HEAD"), head);
  // Only the exact upper-case method suppresses the body.
  EXPECT_EQ(sent(response, "head"), head + thirteen);
  // Bytes kept elsewhere go out the same.
  EXPECT_EQ(sent(Response{200, response.headers, std::make_shared<const std::string>(thirteen)}),
            head + thirteen);
}

TEST(HeadText, KeepsTheCallersOrderAndOwnsTheLength) {
  EXPECT_EQ(headText(Response{302, {{"Location", "/base.html"}, {"Content-Type", kTextType}}, {}}),
            "HTTP/1.1 302 Found\r\n"
            "Location: /base.html\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  // Both lengths given by the caller are dropped, whatever their case, and 7 is counted from the
  // body. The remaining field keeps its place ahead of the two that are added.
  EXPECT_EQ(headText(Response{418,
                              {{"content-LENGTH", "99"}, {"X-A", "b"}, {"Content-Length", "1"}},
                              std::string(7, 'x')}),
            "HTTP/1.1 418 Unknown\r\n"
            "X-A: b\r\n"
            "Content-Length: 7\r\n"
            "Connection: close\r\n\r\n");
}

TEST(ErrorResponse, JsonForTheJsonRoutesAndTheBareMessageForTheOthers) {
  const Response json = errorResponse(ErrorForm::json, 405, "Use GET.");
  EXPECT_EQ(json.status, 405);
  EXPECT_EQ(json.header("content-type"), kJsonType);
  EXPECT_EQ(json.bodyBytes(), R"({"error":"Use GET."})");
  const Response text = errorResponse(ErrorForm::text, 404, "Artwork not found");
  EXPECT_EQ(sent(text),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 17\r\nConnection: close\r\n\r\nArtwork not found");
}

TEST(ReasonPhrase, Table) {
  // A code without a phrase, here 418 and 0, gives `Unknown` instead of failing.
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

TEST(SendResponse, APeerThatHasGoneIsSilentAndDoesNotKillTheProcess) {
  // SIGPIPE is left at its default here, as it is before start().
  signal(SIGPIPE, SIG_DFL);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  sendResponse(pair[0], bytesResponse(200, kTextType, std::string(100'000, 'x')), "GET");
  // A second response on the same dead connection must return as quietly as the first.
  sendResponse(pair[0], errorResponse(ErrorForm::text, 404, "Artwork not found"), "GET");
  close(pair[0]);
  // Reaching this line is the result, since a signal would have ended the process earlier.
  SUCCEED();
}

TEST(SendResponse, WritesLargeBodiesWhole) {
  // Three million bytes are far more than a socket or pipe usually buffers, so a body cut off
  // after one buffer's worth would show.
  const std::string big(3'000'000, 'z');
  const std::string wire = sent(bytesResponse(200, kTextType, big));
  // Keeps the subtraction below from wrapping if the output came out short.
  ASSERT_GT(wire.size(), big.size());
  EXPECT_EQ(wire.substr(wire.size() - big.size()), big);
  EXPECT_EQ(sent(errorResponse(ErrorForm::text, 400, "Invalid path")),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 12\r\nConnection: close\r\n\r\nInvalid path");
}

}  // namespace
}  // namespace quorvel
