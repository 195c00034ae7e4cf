/*
 * Checks which bodies handleResearch accepts and the fixed object it answers with when a track,
 * album or artist is usable. researchAnswer builds the request and hands it over with empty Paths,
 * and errorOf takes the message out of a refusal. The limits are tested from both sides, with the
 * largest accepted input next to the smallest refused one, so a changed limit has to be changed in
 * these cases too.
 */
#include "server/handler_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.h"

namespace quorvel {
namespace {

using nlohmann::json;
using test::HttpResponse;

HttpResponse researchAnswer(const std::string& method, const std::string& body) {
  const DedezUdirero request{method, "/api/radio-wiki/search", {}, {}, body};
  return test::callHandler(handleResearch, request, Paths{});
}

// Parsing with exceptions off turns a malformed body into a discarded value, which is not an
// object. Such a body, or one without a string error, comes back inside a marker text, so the
// failed comparison shows what was really answered.
std::string errorOf(const HttpResponse& response) {
  const json parsed = json::parse(response.body, nullptr, false);
  return parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
             ? parsed["error"].get<std::string>()
             : "<no error member in: " + response.body + ">";
}

// A request of exactly `size` bytes whose only field is the track.
std::string paddedRequest(std::size_t size) {
  // The bare object is 17 bytes, so a size of 12000 puts 11983 spaces after the opening brace,
  // where JSON allows white space. The size must be at least 17, or the unsigned subtraction
  // wraps.
  std::string body = R"({"track":"Intro"})";
  body.insert(1, size - body.size(), ' ');
  return body;
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(Research, AnswersTheFixedObjectWithExactKeysAndTypes) {
  const HttpResponse response = researchAnswer("POST", R"({"track":"  Intro \n"})");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
  const json answer = json::parse(response.body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << response.body;

  const json expected = {
      {"artist", ""},
      {"identityArtist", ""},
      {"track", "Intro"},
      {"resolved", nullptr},
      {"album", ""},
      {"releaseYear", nullptr},
      {"life", nullptr},
      {"workComposer", nullptr},
      {"results", json::array()},
      {"attribution", nullptr},
      {"albumCovers", json::array()},
      {"periodPhotos", json::array()},
      {"photoVerification", nullptr},
      {"imageSearchError", "Discovery is not part of this build."},
      {"provider", "Open sources"},
      {"cached", false},
      {"verifying", false},
      {"updatedAt", nullptr},
  };
  // json equality compares types as well: false is not null, "" is not null.
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(answer.size(), 18u);
}

TEST(Research, EchoesAllThreeFieldsTrimmedAndIgnoresOtherKeys) {
  const HttpResponse response = researchAnswer(
      "POST", R"({"artist":" Some Act ","album":"\tRecord","track":"Song\u2028","extra":[1,2]})");
  ASSERT_EQ(response.status, 200);
  const json answer = json::parse(response.body, nullptr, false);
  EXPECT_EQ(answer["artist"], "Some Act");
  EXPECT_EQ(answer["album"], "Record");
  EXPECT_EQ(answer["track"], "Song");
  EXPECT_FALSE(answer.contains("extra"));
}

struct RefusedCase {
  const char* name;
  std::string body;
};

TEST(Research, RefusesRequestsWithoutOneUsableField) {
  // One unit over the limit of 160. The case that uses it shows that an over-long field refuses
  // the whole request, even beside a valid artist.
  const std::string longAlbum = std::string(161, 'a');
  const RefusedCase cases[] = {
      {"a number is not a string", R"({"artist":42})"},
      {"not JSON at all", "track=Intro"},
      {"an empty body", ""},
      {"a top level that is not an object", R"(["Intro"])"},
      {"a JSON string", R"("Intro")"},
      {"only white space", R"({"track":"  \t\n ","album":"\u3000"})"},
      {"null and objects", R"({"track":null,"album":{"name":"Record"},"artist":["Act"]})"},
      {"an over-long album beside a valid artist",
       R"({"artist":"Some Act","album":")" + longAlbum + R"("})"},
  };
  for (const auto& c : cases) {
    const HttpResponse response = researchAnswer("POST", c.body);
    EXPECT_EQ(response.status, 400) << c.name;
    EXPECT_EQ(errorOf(response), "A track, album, or artist is required.") << c.name;
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8") << c.name;
  }
}

// The cases tell apart the possible ways of counting. 80 clefs are 320 UTF-8 bytes but 160 units,
// so a byte count would wrongly refuse them; 81 clefs are only 81 code points but 162 units, so a
// code point count would wrongly accept them.
TEST(Research, LengthLimitCountsUtf16CodeUnitsAfterTrimming) {
  const std::string clef = "\U0001D11E";  // outside the BMP: two UTF-16 code units
  struct LengthCase {
    const char* name;
    std::string value;
    int status;
  } cases[] = {
      {"160 ASCII letters", std::string(160, 'a'), 200},
      {"161 ASCII letters", std::string(161, 'a'), 400},
      {"80 non-BMP characters are 160 units", repeated(clef, 80), 200},
      {"81 non-BMP characters are 162 units", repeated(clef, 81), 400},
      {"159 letters and one non-BMP character are 161 units", std::string(159, 'a') + clef, 400},
      {"160 two-byte letters are 160 units", repeated("\u00e9", 160), 200},
      {"160 letters with white space round them", "  " + std::string(160, 'a') + " \n", 200},
  };
  for (const char* key : {"track", "album", "artist"}) {
    for (const auto& c : cases) {
      // The double braces make an object with one member, and dump escapes the line break in the
      // padded value, which would not be legal raw inside a JSON string.
      const json request = {{key, c.value}};
      const HttpResponse response = researchAnswer("POST", request.dump());
      EXPECT_EQ(response.status, c.status) << key << ": " << c.name;
    }
  }
}

TEST(Research, BodyLimitIsTwelveThousandBytesCheckedBeforeParsing) {
  EXPECT_EQ(researchAnswer("POST", paddedRequest(12000)).status, 200);

  // One byte more than the accepted request above. The content is still valid JSON with a usable
  // track, so only the size can cause the refusal.
  const HttpResponse tooLarge = researchAnswer("POST", paddedRequest(12001));
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(errorOf(tooLarge), "Research request is too large.");

  // Not JSON either: the size decides first.
  EXPECT_EQ(researchAnswer("POST", std::string(12001, '{')).status, 413);
}

TEST(Research, DeeplyNestedBodyIsRefusedNotFatal) {
  // Exactly 12000 bytes, the most the size check lets through, so the nesting really reaches the
  // later steps and the answer is 400 rather than 413.
  const std::string nested = std::string(6000, '[') + std::string(6000, ']');
  EXPECT_EQ(researchAnswer("POST", nested).status, 400);
}

TEST(Research, OtherMethodsAreRefusedWithTheirOwnMethod) {
  // HTTP method names are case-sensitive, which is why the lower-case post is refused like the
  // others.
  for (const char* method : {"GET", "PUT", "DELETE", "post"}) {
    const HttpResponse response = researchAnswer(method, R"({"track":"Intro"})");
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(errorOf(response), "Use POST for music research.") << method;
  }

  // A HEAD answer carries no body but still announces the length of the one it leaves out, here
  // the 40 bytes of the error object.
  const HttpResponse head = researchAnswer("HEAD", R"({"track":"Intro"})");
  EXPECT_EQ(head.status, 405);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.header("Content-Length"),
            std::to_string(std::string(R"({"error":"Use POST for music research."})").size()));
}

}  // namespace
}  // namespace quorvel
