/*
 * Checks that a track's length is read from the `format.duration` field of an ffprobe report. The
 * report parser is tested alone on JSON text, then `probeDuration` is run with a scripted ffprobe
 * to fix its arguments, and finally with the real tool on fixture files.
 */
#include "media/duration_probe.h"

#include <gtest/gtest.h>

#include "media/media_fixtures.h"

namespace quorvel {
namespace {

using test::FakeTools;

TEST(DurationReport, ReadsFormatDuration) {
  // A duration may be a number or text with spaces around it. Negative values are refused, and so
  // is 1e300, although a double can hold it. A report of the wrong shape gives no value instead of
  // an error.
  const std::vector<std::pair<const char*, std::optional<double>>> cases = {
      {R"({"format":{"duration":"245.123000"}})", 245.123},
      {R"({"format":{"duration":" 1.5 "}})", 1.5},
      {R"({"format":{"duration":3}})", 3.0},
      {R"({"format":{"duration":"N/A"}})", std::nullopt},
      {R"({"format":{"duration":"-1"}})", std::nullopt},
      {R"({"format":{"duration":"1e300"}})", std::nullopt},
      {R"({"format":{"duration":null}})", std::nullopt},
      {R"({"format":{}})", std::nullopt},
      {R"({"format":"1.5"})", std::nullopt},
      {R"([1.5])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [report, expected] : cases) {
    EXPECT_EQ(parseDurationReport(report), expected) << report;
  }
}

TEST(DurationProbe, AsksForTheFormatDurationAlone) {
  FakeTools tools;
  tools.printing("ffprobe", R"({"format":{"duration":"61.25"}})");
  test::TempDir music;
  test::writeFile(music / "a.flac", "x");
  // 61.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(probeDuration(music / "a.flac", mediaToolsOnPath()), 61.25);
  EXPECT_EQ(tools.argumentsOf("ffprobe"),
            (std::vector<std::string>{"-v", "error", "-show_entries", "format=duration", "-of",
                                      "json", music / "a.flac"}));
  // Nothing that is not a regular file goes to the tool.
  EXPECT_EQ(probeDuration(music.path(), mediaToolsOnPath()), std::nullopt);
}

class RealDurations : public test::RealFiles {};

TEST_F(RealDurations, OfTheFixtureFiles) {
  // Every fixture tone lasts one second or more, whatever its container.
  for (const char* name : {"Aurora Lane/Northern Lights (2019)/01 - Polar Dawn.flac",
                           "Copper Kites/Signal Fires/CD1/01 Spark.mp3",
                           "Copper Kites/Signal Fires/CD2/02 Ash.opus", "Top Song.mp3"}) {
    const auto seconds = probeDuration(file(name), mediaToolsOnPath());
    // Stops before the optional is read below, since an empty one must not be dereferenced.
    ASSERT_TRUE(seconds) << name;
    // The bounds are wide because containers round lengths differently, yet they would still catch
    // a result in milliseconds.
    EXPECT_GT(*seconds, 0.5) << name;
    EXPECT_LT(*seconds, 60) << name;
  }
}

}  // namespace
}  // namespace quorvel
