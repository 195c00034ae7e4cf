/*
 * Checks how ffprobe's JSON is turned into a map of normalised tags and an artwork flag. Most
 * tests pass report texts to parseProbeReport and cover key spelling, long values, the flag's many
 * forms and damaged or partial reports. The probeTags tests then go through a fake ffprobe to
 * check its arguments and what a failed run gives, and finally through the real tool on the
 * fixture library. Tags and flag are judged apart, so one can be present when the other is not.
 */
#include "media/tag_probe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/media_fixtures.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using Tags = std::map<std::string, std::string>;

// Keys are lower-cased, beyond ASCII too, and each run of white space becomes one underscore, so a
// space, a tab and a mix of both all give the same key. Numbers are kept as their text: 1999 gives
// "1999" and 4.5 gives "4.5".
TEST(ParseProbeReport, NormalisesContainerTagKeys) {
  // In a raw string the \t reaches the JSON parser as an escape, and it is the parser that makes a
  // tab of it.
  const Probe probe = parseProbeReport(R"({"format":{"tags":{
      "ALBUM ARTIST":"Band","Track\tTotal":"9","disc  \t number":"1","Date":1999,
      "rating":4.5,"TÍTULO":"Canción"}}})");
  EXPECT_EQ(probe.tags, (Tags{{"album_artist", "Band"},
                              {"track_total", "9"},
                              {"disc_number", "1"},
                              {"date", "1999"},
                              {"rating", "4.5"},
                              {"título", "Canción"}}));
  EXPECT_FALSE(probe.hasArtwork);
}

// Values past 4,096 bytes are cut there, or just before a character that
// would be split; shorter ones stay whole.
TEST(ParseProbeReport, CutsLongValuesAtACharacterBoundary) {
  const std::string plain(2000, 'x');
  std::string accented;
  for (int i = 0; i < 1100; ++i) accented += "\u00e9";  // 2,200 bytes
  // The euro sign takes three bytes, the first of them byte 4,096. Only that one would fit, so the
  // cut moves back to the 4,095 letters before it.
  const std::string title = std::string(4095, 'a') + "\u20ac" + std::string(1 << 20, 'b');
  const nlohmann::json report = {
      {"format",
       {{"tags",
         {{"title", title}, {"album", plain + accented + accented}, {"artist", "Short"}}}}}};
  const Probe probe = parseProbeReport(report.dump());
  EXPECT_EQ(probe.tags.at("title"), std::string(4095, 'a'));
  const std::string album = probe.tags.at("album");
  // After 2,000 plain bytes there is room for 2,096 more, exactly 1,048 two-byte letters, so the
  // cut falls between characters and the full 4,096 bytes stay.
  EXPECT_EQ(album.size(), 4096u);
  EXPECT_EQ(album, (plain + accented + accented).substr(0, 4096));
  // One more plain byte leaves room for 2,095, which is 1,047 letters and half of another. The
  // half is dropped and 4,095 bytes remain.
  const std::string odd = (plain + "x" + accented + accented).substr(0, 4096);
  EXPECT_EQ(parseProbeReport(nlohmann::json{{"format", {{"tags", {{"album", plain + "x" + accented + accented}}}}}}.dump())
                .tags.at("album"),
            odd.substr(0, 4095));
  EXPECT_EQ(probe.tags.at("artist"), "Short");
}

// Keys that differ only in case or in space against underscore fall together after normalising.
// Which value wins is left open on purpose: callers may count on one entry per key, not on whose
// value it holds.
TEST(ParseProbeReport, KeepsOneOfClashingKeys) {
  const Probe probe = parseProbeReport(
      R"({"format":{"tags":{"TITLE":"A","Title":"B","title":"C","album artist":"X","ALBUM_ARTIST":"Y"}}})");
  // Must hold before the lines below, since at() throws on a missing key.
  ASSERT_EQ(probe.tags.size(), 2U);
  EXPECT_TRUE(probe.tags.at("title") == "A" || probe.tags.at("title") == "B" ||
              probe.tags.at("title") == "C");
  EXPECT_TRUE(probe.tags.at("album_artist") == "X" || probe.tags.at("album_artist") == "Y");
}

// The value counts as set when it reads as the whole number 1. A JSON fraction is cut to its whole
// part, so 1.5 passes, but the text "1.0" is not a whole number and fails, as does 2.
TEST(ParseProbeReport, ReadsTheAttachedPictureFlagAsAWholeNumber) {
  struct Case {
    // Raw JSON text pasted into the report, so the inner quotes decide between a number and a
    // string.
    std::string attachedPic;
    bool flag;
  };
  const std::vector<Case> cases = {
      {"1", true},     {"\"1\"", true},    {"\" 1 \"", true}, {"true", true},
      {"1.5", true},   {"0", false},       {"2", false},      {"\"x\"", false},
      {"null", false}, {"\"1.0\"", false}, {"[1]", false},    {"{\"a\":1}", false},
  };
  for (const Case& c : cases) {
    // The first stream always says 0, so the flag has to be found by looking past it.
    const std::string report =
        R"({"streams":[{"disposition":{"attached_pic":0}},{"disposition":{"attached_pic":)" +
        c.attachedPic + "}}]}";
    EXPECT_EQ(parseProbeReport(report).hasArtwork, c.flag) << c.attachedPic;
  }
}

TEST(ParseProbeReport, UsesWhatAPartialReportHolds) {
  struct Case {
    std::string report;
    Tags tags;
    bool flag;
  };
  // A part of the wrong type counts as absent without spoiling the other part: a format that is
  // just "flac" still leaves the flag readable. Streams must be a list, so an object holding a set
  // flag does not count.
  const std::vector<Case> cases = {
      // Streams without a format: flag read, no tags.
      {R"({"streams":[{"disposition":{"attached_pic":1}}]})", {}, true},
      // A non-object stream leaves the flag false but not the tags.
      {R"({"format":{"tags":{"title":"T"}},"streams":[{"disposition":{"attached_pic":1}},7]})",
       {{"title", "T"}},
       false},
      {R"({"format":{"tags":{"title":"T"}},"streams":{"disposition":{"attached_pic":1}}})",
       {{"title", "T"}},
       false},
      {R"({"format":{"tags":["title"]},"streams":[{"disposition":"attached_pic"}]})", {}, false},
      {R"({"format":"flac","streams":[{"disposition":{"attached_pic":1}}]})", {}, true},
      {R"({"format":{"tags":{}},"streams":[]})", {}, false},
  };
  for (const Case& c : cases) {
    const Probe probe = parseProbeReport(c.report);
    EXPECT_EQ(probe.tags, c.tags) << c.report;
    EXPECT_EQ(probe.hasArtwork, c.flag) << c.report;
  }
}

// The container's title wins over the stream's, and the stream adds only artist and album_artist.
// The album of the second tagged stream stays out, although no other source has one. The raw
// string needs its js delimiter because the comment "Cover (front)" contains a bracket followed by
// a quote, which would end a plain one.
TEST(ParseProbeReport, FillsMissingKeysFromTheFirstTaggedAudioStream) {
  // The picture's tags never count; only the first tagged audio stream does.
  const Probe probe = parseProbeReport(R"js({
      "streams":[
        {"disposition":{"attached_pic":1},"tags":{"comment":"Cover (front)","title":"picture"}},
        {"disposition":{"attached_pic":0},"tags":"not an object"},
        {"disposition":{"attached_pic":0}},
        {"tags":{"TITLE":"stream title","ARTIST":"Stream Act","album  artist":"Stream Band"}},
        {"tags":{"album":"second stream"}}],
      "format":{"tags":{"title":"container title"}}})js");
  EXPECT_EQ(probe.tags, (Tags{{"title", "container title"},
                              {"artist", "Stream Act"},
                              {"album_artist", "Stream Band"}}));
  // The picture stream still sets the flag, even though its tags are passed over.
  EXPECT_TRUE(probe.hasArtwork);
}

// Covers text that does not parse, a report cut off in the middle, and valid JSON of another type.
// All of them must give an empty Probe and not an exception.
TEST(ParseProbeReport, EmptyForOutputThatIsNoObject) {
  for (const std::string report :
       {"", "not json", "[]", "\"text\"", "42", "{\"format\":", "null"}) {
    const Probe probe = parseProbeReport(report);
    EXPECT_TRUE(probe.tags.empty()) << report;
    EXPECT_FALSE(probe.hasArtwork) << report;
  }
}

TEST(ProbeTags, RunsFfprobeWithTheTagArguments) {
  test::FakeTools tools;
  tools.printing(
      "ffprobe",
      R"({"streams":[{"disposition":{"attached_pic":1}}],"format":{"tags":{"Title":"Song"}}})");
  const test::TempDir music;
  // The spaces and single quotes would be split or stripped if the path went through a shell
  // unquoted.
  const std::string path = music / "Act/Album/01 Song 'quoted'.flac";
  test::writeFile(path, "audio");
  const Probe probe = probeTags(path, mediaToolsOnPath());
  // The fake records its arguments separated by null bytes, so this compares the path exactly,
  // quotes included.
  EXPECT_EQ(tools.argumentsOf("ffprobe"),
            (std::vector<std::string>{"-v", "error", "-show_entries",
                                      "format_tags:stream_tags:stream_disposition=attached_pic",
                                      "-of", "json", path}));
  EXPECT_EQ(probe.tags, (Tags{{"title", "Song"}}));
  EXPECT_TRUE(probe.hasArtwork);
}

TEST(ProbeTags, EmptyWhenTheToolIsMissingFailsOrHangsUp) {
  {
    // Nothing is installed in this FakeTools, so PATH names a folder without ffprobe. The scope
    // ends before the next one sets PATH again.
    test::FakeTools none;
    EXPECT_TRUE(probeTags("/music/a.flac", mediaToolsOnPath()).tags.empty());
  }
  test::FakeTools tools;
  tools.printing("ffprobe", "", 1);
  const Probe failed = probeTags("/music/a.flac", mediaToolsOnPath());
  EXPECT_TRUE(failed.tags.empty());
  EXPECT_FALSE(failed.hasArtwork);
  // Text that is not JSON on standard output must not be taken for tags either.
  tools.printing("ffprobe", "Invalid data found when processing input\n", 1);
  EXPECT_TRUE(probeTags("/music/a.flac", mediaToolsOnPath()).tags.empty());
}

using test::RealFiles;

TEST_F(RealFiles, ProbeReadsContainerAndStreamTagsAndTheFlag) {
  struct Case {
    std::string file;
    std::string title, artist, album, albumArtist, date;
    bool artwork;
  };
  // An empty album artist stands for a file without that tag. Dates are expected as the file
  // spells them, a full day or only a year.
  const std::vector<Case> cases = {
      {"Aurora Lane/Northern Lights (2019)/01 - Polar Dawn.flac", "Polar Dawn", "Aurora Lane",
       "Northern Lights", "Aurora Lane", "2019-03-01", true},
      {"Aurora Lane/Northern Lights (2019)/02 - Ice Field.mp3", "Ice Field", "Aurora Lane",
       "Northern Lights", "Aurora Lane", "2019-03-01", false},
      {"Copper Kites/Signal Fires/CD1/01 Spark.mp3", "Spark", "Copper Kites", "Signal Fires", "",
       "2021", true},
      {"Copper Kites/Signal Fires/CD1/02 Flare.m4a", "Flare", "Copper Kites", "Signal Fires", "",
       "2021", true},
      // Ogg and Opus keep their tags on the audio stream.
      {"Copper Kites/Signal Fires/CD2/01 Ember.ogg", "Ember", "Copper Kites", "Signal Fires", "",
       "2021", false},
      {"Copper Kites/Signal Fires/CD2/02 Ash.opus", "Ash", "Copper Kites", "Signal Fires", "",
       "2021", false},
  };
  for (const Case& c : cases) {
    const Probe probe = probeTags(file(c.file), mediaToolsOnPath());
    // Looks the key up without at(), which would throw and end the test at the first file lacking
    // a tag; an absent tag and an empty one therefore compare alike.
    const auto tag = [&](const std::string& key) {
      const auto found = probe.tags.find(key);
      return found == probe.tags.end() ? std::string() : found->second;
    };
    EXPECT_EQ(tag("title"), c.title) << c.file;
    EXPECT_EQ(tag("artist"), c.artist) << c.file;
    EXPECT_EQ(tag("album"), c.album) << c.file;
    EXPECT_EQ(tag("album_artist"), c.albumArtist) << c.file;
    EXPECT_EQ(tag("date"), c.date) << c.file;
    EXPECT_EQ(probe.hasArtwork, c.artwork) << c.file;
  }
}

// The file names hold a title of their own, yet the probe must not make one up from them.
TEST_F(RealFiles, ProbeOfAnUntaggedOrMissingFileHasNoNames) {
  for (const std::string relative :
       {"Loose Tones/Test Signals/Low Hum.wav", "Top Song.mp3", "No Such File.flac"}) {
    const Probe probe = probeTags(file(relative), mediaToolsOnPath());
    // Asks only for the title and not for an empty map, as a container may carry other tags.
    EXPECT_EQ(probe.tags.count("title"), 0U) << relative;
    EXPECT_FALSE(probe.hasArtwork) << relative;
  }
}

}  // namespace
}  // namespace quorvel
