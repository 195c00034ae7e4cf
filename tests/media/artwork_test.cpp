/*
 * Checks that embedded artwork is found in two steps: ffprobe reports whether a stream is an
 * attached picture, and only then does ffmpeg extract it. The first test gives reports straight to
 * `reportHasAttachedPicture`. The `FakeArtworkTools` tests put scripted tools in place of the real
 * ones, then look at the result, the arguments and whether ffmpeg ran at all. The `RealFiles`
 * tests run the same path on fixture audio.
 */
#include "media/artwork.h"

#include <gtest/gtest.h>

#include "media/media_fixtures.h"

namespace quorvel {
namespace {

// The exact command line expected of ffprobe: it asks only for the attached picture flag of the
// video streams, as JSON, with the file last.
std::vector<std::string> checkArguments(const std::string& path) {
  return {"-v",  "error",         "-select_streams",
          "v",   "-show_entries", "stream_disposition=attached_pic",
          "-of", "json",          path};
}

TEST(ReportHasAttachedPicture, NeedsAStreamWhoseAttachedPicIsOne) {
  struct Case {
    std::string report;
    bool found;
  };
  // The flag must equal 1, as a number or as text with spaces around it. A stream without a usable
  // disposition is passed over, but a stream that is not an object spoils the whole report, even
  // after a match.
  const std::vector<Case> cases = {
      {R"({"streams":[{"disposition":{"attached_pic":1}}]})", true},
      {R"({"streams":[{"disposition":{"attached_pic":0}},{"disposition":{"attached_pic":1}}]})",
       true},
      {R"({"streams":[{"disposition":{"attached_pic":" 1 "}}]})", true},
      {R"({"streams":[{},{"disposition":"x"},{"disposition":{"attached_pic":1}}]})", true},
      {R"({"streams":[{"disposition":{"attached_pic":2}}]})", false},
      {R"({"streams":[{"disposition":{"attached_pic":0}}]})", false},
      {R"({"streams":[{"disposition":{"attached_pic":"yes"}}]})", false},
      {R"({"streams":[]})", false},
      {R"({"streams":[{"disposition":{"attached_pic":1}},"x"]})", false},
      {R"({"streams":{"disposition":{"attached_pic":1}}})", false},
      {R"({})", false},
      {R"([{"disposition":{"attached_pic":1}}])", false},
      {"", false},
      {"not json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reportHasAttachedPicture(c.report), c.found) << c.report;
}

class FakeArtworkTools : public ::testing::Test {
 protected:
  // The argument is inserted as raw JSON, so `1` gives a number and a quoted `" 1 "` gives a
  // string.
  void picture(const std::string& attachedPic) {
    tools.printing("ffprobe", R"({"programs":[],"streams":[{"disposition":{"attached_pic":)" +
                                  attachedPic + "}}]}");
  }
  void SetUp() override { test::writeFile(path, "audio"); }
  test::FakeTools tools;
  const test::TempDir music;
  // Must stay below `music`: members are initialised in the order of declaration, and this one is
  // built from the folder.
  const std::string path = music / "Act/Album/01 Song.flac";
};

TEST_F(FakeArtworkTools, ExtractsTheFirstVideoStreamWhenAPictureIsAttached) {
  picture("1");
  // The size 13 counts two marker bytes, nine of text and two more marker bytes; the output must
  // come back unchanged.
  tools.printing("ffmpeg", std::string("\xFF\xD8 picture \xFF\xD9", 13));
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()),
            std::string("\xFF\xD8 picture \xFF\xD9", 13));
  EXPECT_EQ(tools.argumentsOf("ffprobe"), checkArguments(path));
  EXPECT_EQ(tools.argumentsOf("ffmpeg"),
            (std::vector<std::string>{"-v", "error", "-i", path, "-an", "-map", "0:v:0",
                                      "-frames:v", "1", "-f", "image2pipe", "pipe:1"}));
}

TEST_F(FakeArtworkTools, NeverStartsFfmpegWithoutAnAttachedPicture) {
  // This ffmpeg would succeed if it were started, so an absent picture can only come from the
  // ffprobe report.
  tools.printing("ffmpeg", "bytes");
  for (const std::string report :
       {R"({"streams":[]})", R"({"streams":[{"disposition":{"attached_pic":0}}]})",
        R"({"streams":[{"disposition":{"attached_pic":2}}]})", "", "garbage"}) {
    tools.printing("ffprobe", report);
    EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt) << report;
  }
  EXPECT_FALSE(tools.ran("ffmpeg"));
}

TEST_F(FakeArtworkTools, AbsentUnlessFfmpegSucceedsWithBytes) {
  // The picture stays attached throughout, so each result below depends on ffmpeg alone.
  picture("\" 1 \"");
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt);  // no ffmpeg at all
  // A successful exit without output is no picture, and the next case shows that output with a
  // failing exit is none either.
  tools.printing("ffmpeg", "", 0);
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt);
  tools.printing("ffmpeg", "partial picture", 1);
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt);
  // The script prints some bytes and then kills itself, so the tool ends by a signal and not with
  // an exit status.
  tools.install("ffmpeg", "printf 'cut short'; kill -9 $$");
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt);
  // With the same report a clean run gives the picture, which shows that the earlier refusals came
  // from how ffmpeg ended.
  tools.printing("ffmpeg", "whole picture", 0);
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), "whole picture");
}

TEST_F(FakeArtworkTools, APictureBombIsNotOffered) {
  // The size 24 must be given because the header contains zero bytes, which would end a plain C
  // string early. Each dimension is 0x3e80, or 16000, making 256 million pixels, and the picture
  // is refused although ffmpeg succeeds.
  picture("1");
  // A PNG declaring 16000 x 16000 in its first bytes.
  tools.printing("ffmpeg",
                 std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x3e\x80\0\0\x3e\x80", 24));
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt);
}

TEST_F(FakeArtworkTools, AbsentWithoutFfprobe) {
  tools.printing("ffmpeg", "bytes");
  EXPECT_EQ(embeddedArtwork(path, mediaToolsOnPath()), std::nullopt);
  // Without a report there is no sign of a picture, so extraction is not tried.
  EXPECT_FALSE(tools.ran("ffmpeg"));
}

using test::RealFiles;

TEST_F(RealFiles, ExtractsARealJpegFromAttachedPictures) {
  for (const std::string relative : {"Aurora Lane/Northern Lights (2019)/01 - Polar Dawn.flac",
                                     "Copper Kites/Signal Fires/CD1/01 Spark.mp3",
                                     "Copper Kites/Signal Fires/CD1/02 Flare.m4a"}) {
    const std::optional<std::string> picture = embeddedArtwork(file(relative), mediaToolsOnPath());
    ASSERT_TRUE(picture) << relative;
    // Four bytes are the least that can hold the start and end markers side by side, and the check
    // keeps `size() - 2` from wrapping.
    ASSERT_GE(picture->size(), 4U);
    EXPECT_EQ(picture->substr(0, 2), "\xFF\xD8") << relative;
    EXPECT_EQ(picture->substr(picture->size() - 2), "\xFF\xD9") << relative;
  }
}

TEST_F(RealFiles, NothingFromFilesWithoutAPicture) {
  // The last name does not exist, and a missing file gives the same empty result as a file without
  // a picture.
  for (const std::string relative : {"Aurora Lane/Northern Lights (2019)/02 - Ice Field.flac",
                                     "Copper Kites/Signal Fires/CD2/01 Ember.ogg",
                                     "Loose Tones/Test Signals/Low Hum.wav", "No Such File.mp3"}) {
    EXPECT_EQ(embeddedArtwork(file(relative), mediaToolsOnPath()), std::nullopt) << relative;
  }
}

}  // namespace
}  // namespace quorvel
