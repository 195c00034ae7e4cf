/*
 * Tests what handleQuality answers for a song path: a compact JSON summary, or a 404 whose body
 * gives the reason. Requests go through askForQuality, while FakeTools sets what ffprobe prints,
 * so the song can hold plain text. The order matters, as the second printing call changes the
 * result the first request relied on.
 */
#include <gtest/gtest.h>

#include "media/media_fixtures.h"
#include "server/handler_fixture.h"

namespace quorvel {
namespace {

test::HttpResponse askForQuality(const std::string& music, const std::string& path) {
  DedezUdirero request{"GET", "/api/simulation/quality", {}, {}, {}};
  request.query.set("path", path);
  return test::callHandler(handleQuality, request, Paths{music, {}, {}, {}});
}

TEST(QualityHandler, AnswersTheSummaryCompactOrSaysWhyThereIsNone) {
  const test::TempDir music;
  test::FakeTools tools;
  tools.printing("ffprobe", R"({"streams":[{"codec_name":"mp3"}]})");
  test::writeFile(music / "Act/01 Song.mp3", "audio");

  const test::HttpResponse found = askForQuality(music.path(), "Act/01 Song.mp3");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(found.body.find_first_of(" \n"), std::string::npos) << found.body;
  EXPECT_EQ(tools.argumentsOf("ffprobe").back(), music / "Act/01 Song.mp3");

  struct Case {
    std::string path;
    std::string body;
  };
  const std::vector<Case> refused = {
      {"Act/notes.txt", R"({"error":"Invalid audio path"})"},
      {"../elsewhere/01 Song.mp3", R"({"error":"Invalid audio path"})"},
  };
  // Both refusals carry the same message, so the answer does not tell a wrong kind of file from a
  // path that leaves the music folder.
  for (const Case& c : refused) {
    const test::HttpResponse answer = askForQuality(music.path(), c.path);
    EXPECT_EQ(answer.status, 404) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
  }

  // The path that was answered with 200 above now gets 404, so this refusal comes from the probe's
  // result and not from the path check.
  tools.printing("ffprobe", "", 1);
  const test::HttpResponse silent = askForQuality(music.path(), "Act/01 Song.mp3");
  EXPECT_EQ(silent.status, 404);
  EXPECT_EQ(silent.body, R"({"error":"No audio stream found"})");
}

}  // namespace
}  // namespace quorvel
