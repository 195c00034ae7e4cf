// The answers routes give, read as values: no socket, no parsing.

#include <gtest/gtest.h>

#include "server/handler_fixture.h"
#include "server/radio_server.h"

namespace quorvel {
namespace {

// Parses a request line without headers. value() throws if the line is refused, so a bad target
// fails the test there.
DedezUdirero requestFor(const std::string& method, const std::string& target) {
  return parseRequestHead(method + " " + target + " HTTP/1.1").value();
}

TEST(RouteAnswers, EachRouteRefusesInItsOwnForm) {
  test::TempDir home;
  // The home folder is new and "pages" is never made in it, which is why GET /base.html is
  // answered with "Not built".
  const auto server = RadioServer::create(
      0, Paths{"/nonexistent-music", home / "pages", home.path(), home / "d"}, mediaToolsOnPath());
  ASSERT_TRUE(server);
  struct Case {
    std::string method, target;
    int status;
    std::string type, body;
  };
  const std::string json = kJsonType;
  const std::string text = kTextType;
  // The method is judged before the file is looked for: POST /base.html gets 405 although GET gets
  // 404. The cover route differs and answers POST with its usual 404. HEAD rows expect a full
  // body, because the value returned by route still carries it.
  const std::vector<Case> cases = {
      {"POST", "/api/simulation/tracks", 405, json, R"({"error":"Use GET."})"},
      {"HEAD", "/api/simulation/quality", 405, json, R"({"error":"Use GET."})"},
      {"PUT", "/api/simulation/media", 405, text, "Method not allowed"},
      {"POST", "/api/simulation/cover", 404, text, "Artwork not found"},
      {"DELETE", "/api/simulation/drop-media", 405, text, "Method not allowed"},
      {"HEAD", "/api/simulation/drop-cover", 405, text, "Method not allowed"},
      {"GET", "/api/simulation/drop", 405, json, R"({"error":"Use POST."})"},
      {"GET", "/api/radio-wiki/search", 405, json, R"({"error":"Use POST for music research."})"},
      {"GET", "/api/nothing-here", 404, json, R"({"error":"No such research endpoint."})"},
      {"POST", "/base.html", 405, json, R"({"error":"Use GET."})"},
      {"GET", "/base.html", 404, json, R"({"error":"Not built. Run npm run build first."})"},
      {"GET", "/api/simulation/media?path=..%2F..%2Fetc%2Fpasswd", 400, text, "Invalid path"},
      {"GET", "/api/simulation/drop-media?id=nope", 400, text, "Invalid drop"},
  };
  for (const Case& c : cases) {
    const Response answer = server->route(requestFor(c.method, c.target));
    const std::string label = c.method + " " + c.target;
    EXPECT_EQ(answer.status, c.status) << label;
    // The whole list is compared, so an additional header fails as well.
    EXPECT_EQ(answer.headers, (HeaderList{{"Content-Type", c.type}})) << label;
    EXPECT_EQ(answer.bodyBytes(), c.body) << label;
  }
  const Response start = server->route(requestFor("GET", "/"));
  EXPECT_EQ(start.status, 302);
  EXPECT_EQ(start.header("location"), "/base.html");
  EXPECT_EQ(start.bodyLength(), 0);
}

TEST(RouteAnswers, AMediaFileIsAFileRangeAndAPageFromTheLibraryIsSandboxed) {
  test::TempDir music;
  test::writeFile(music / "a/song.mp3", "0123456789");
  test::writeFile(music / "a/notes.html", "<script>x</script>");
  const Paths paths{music.path(), {}, {}, {}};

  DedezUdirero song = requestFor("GET", "/api/simulation/media");
  song.query.set("path", "a/song.mp3");
  // Both ends of a range are inclusive: 2-5 of the ten bytes starts at 2 and is 5 - 2 + 1 = 4
  // long, giving "2345".
  song.headers.set("range", "bytes=2-5");
  const Response part = test::answerOf(handleMedia, song, paths);
  EXPECT_EQ(part.status, 206);
  // The body must be a range into the open file and not bytes already in memory; test::bodyOf then
  // reads just that part with pread.
  const auto* range = std::get_if<FileRange>(&part.body);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->start, 2);
  EXPECT_EQ(range->length, 4);
  EXPECT_EQ(test::bodyOf(part), "2345");
  EXPECT_EQ(part.header("content-range"), "bytes 2-5/10");
  // An audio file gets no policy; the HTML page below does, so that its script can't run if a
  // browser opens it from the media route.
  EXPECT_EQ(part.header("content-security-policy"), "");

  DedezUdirero page = requestFor("GET", "/api/simulation/media");
  page.query.set("path", "a/notes.html");
  const Response sandboxed = test::answerOf(handleMedia, page, paths);
  EXPECT_EQ(sandboxed.status, 200);
  EXPECT_EQ(sandboxed.header("content-security-policy"), "sandbox");
  EXPECT_EQ(sandboxed.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(test::bodyOf(sandboxed), "<script>x</script>");
}

}  // namespace
}  // namespace quorvel
