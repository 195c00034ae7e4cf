// The quality and cover routes of the running executable on real files made
// by the real ffmpeg, read through the real ffprobe and ffmpeg.

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.h"

namespace quorvel::test {
namespace {

// The separator between the parts of a quality text. In UTF-8 the dot is two bytes, neither
// special in a pattern, so it can be put into the regular expressions as it is.
constexpr const char* kDot = " \u00B7 ";

class MediaRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string library = fixtureLibrary();
    if (library.empty())
      GTEST_SKIP() << "the fixture library could not be made (is ffmpeg installed?)";
    // Copied before the server starts, so its first look at the folder finds the whole library.
    std::filesystem::copy(library, site.music, std::filesystem::copy_options::recursive);
    server = std::make_unique<HeadlessServer>(site.environment());
    ASSERT_TRUE(server->started()) << server->standardError();
  }
  HttpResponse get(const std::string& target) { return request(server->port(), "GET", target); }

  Site site;
  // Declared after site and so destroyed before it, while the folders it serves from still exist.
  std::unique_ptr<HeadlessServer> server;
};

TEST_F(MediaRoutes, QualityOfRealFiles) {
  const std::string dot = kDot;
  // bits is a JSON value because it must hold either a number or null.
  struct Case {
    std::string path;     // encoded
    std::string quality;  // a pattern
    std::string codec;
    nlohmann::json bits;
  };
  // The FLAC and Opus bit rates depend on the encoder, so any digits will do. The lossy files have
  // null bits and no bit part in the text. For the AIFF, 22050 Hz shows as 22.1, and 22050 * 16
  // bits * 2 channels is 705,600 bits a second, shown as 706.
  const std::vector<Case> cases = {
      {"Aurora%20Lane%2FNorthern%20Lights%20(2019)%2F01%20-%20Polar%20Dawn.flac",
       "FLAC" + dot + "[0-9]+ KBPS" + dot + "44\\.1 KHZ" + dot + "16-BIT", "flac", 16},
      {"Aurora%20Lane%2FNorthern%20Lights%20(2019)%2F02%20-%20Ice%20Field.mp3",
       "MP3" + dot + "128 KBPS" + dot + "44\\.1 KHZ", "mp3", nullptr},
      {"Copper%20Kites%2FSignal%20Fires%2FCD2%2F02%20Ash.opus",
       "OPUS" + dot + "[0-9]+ KBPS" + dot + "48 KHZ", "opus", nullptr},
      {"Loose%20Tones%2FTest%20Signals%2FHigh%20Whistle.aiff",
       "PCM_S16BE" + dot + "706 KBPS" + dot + "22\\.1 KHZ" + dot + "16-BIT", "pcm_s16be", 16},
  };
  for (const Case& c : cases) {
    const HttpResponse response = get("/api/simulation/quality?path=" + c.path);
    // Stops here on an error, as the members read below exist only in a successful answer.
    ASSERT_EQ(response.status, 200) << c.path << "\n" << response.raw;
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
    const nlohmann::json body = nlohmann::json::parse(response.body);
    // regex_match must cover the whole text, so a stray bit depth after the MP3's 44.1 KHZ would
    // fail.
    EXPECT_TRUE(std::regex_match(body["quality"].get<std::string>(), std::regex(c.quality)))
        << body["quality"];
    EXPECT_EQ(body["codec"], c.codec);
    EXPECT_EQ(body["bits"], c.bits);
    // Only three members are compared by value; the exact count makes a member added to or dropped
    // from the answer show up here.
    EXPECT_EQ(body.size(), 6U);
  }
  const HttpResponse missing = get("/api/simulation/quality?path=Nothing%20Here.flac");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"No audio stream found"})");
}

TEST_F(MediaRoutes, EveryCoverOfTheTrackListIsAPicture) {
  const HttpResponse tracks = get("/api/simulation/tracks");
  ASSERT_EQ(tracks.status, 200);
  // The counters keep the test from passing on a list with no covers, or with just one of the two
  // kinds.
  int folderCovers = 0;
  int embeddedCovers = 0;
  const nlohmann::json document = nlohmann::json::parse(tracks.body);
  for (const nlohmann::json& track : document["tracks"]) {
    // A track without a cover may hold null here, which is treated like an empty text and passed
    // over.
    const std::string cover = track["cover"].is_string() ? track["cover"].get<std::string>() : "";
    if (cover.empty()) continue;
    const HttpResponse picture = get(cover);
    ASSERT_EQ(picture.status, 200) << cover << "\n" << picture.statusLine;
    EXPECT_EQ(picture.header("Content-Type"), "image/jpeg") << cover;
    EXPECT_EQ(picture.body.substr(0, 2), "\xFF\xD8") << cover;
    // Finding the prefix at position 0 means the address starts with it: such a cover goes through
    // the cover route and is counted as embedded, any other as a folder picture.
    if (cover.rfind("/api/simulation/cover?", 0) == 0) {
      ++embeddedCovers;
      EXPECT_EQ(picture.header("Cache-Control"), std::nullopt) << cover;
    } else {
      ++folderCovers;
    }
  }
  EXPECT_GT(folderCovers, 0);
  EXPECT_GT(embeddedCovers, 0);
}

TEST_F(MediaRoutes, CoverRoutePrefersTheFolderPicture) {
  // The FLAC carries a picture too, but the folder's cover.jpg wins.
  const HttpResponse folder =
      get("/api/simulation/"
          "cover?path=Aurora%20Lane%2FNorthern%20Lights%20(2019)%2F01%20-%20Polar%20Dawn.flac");
  EXPECT_EQ(folder.status, 200);
  // The same route sends no-store with a folder picture but no Cache-Control with the embedded
  // ones checked above.
  EXPECT_EQ(folder.header("Cache-Control"), "no-store");
  // The picture is served byte for byte, not converted.
  EXPECT_EQ(folder.body, readFile(site.music + "/Aurora Lane/Northern Lights (2019)/cover.jpg"));

  // Two tracks without artwork, then cover.jpg itself: the picture exists, but the route does not
  // serve it when it is named directly.
  for (const std::string path : {"Top%20Song.mp3", "Loose%20Tones%2FTest%20Signals%2FLow%20Hum.wav",
                                 "Aurora%20Lane%2FNorthern%20Lights%20(2019)%2Fcover.jpg"}) {
    const HttpResponse none = get("/api/simulation/cover?path=" + path);
    EXPECT_EQ(none.status, 404) << path;
    EXPECT_EQ(none.header("Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(none.body, "Artwork not found") << path;
  }
}

}  // namespace
}  // namespace quorvel::test
