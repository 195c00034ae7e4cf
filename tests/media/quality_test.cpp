/*
 * Checks how an ffprobe report becomes a one-line quality label and a set of plain fields. The
 * first tests hand report texts straight to qualityFromReport, so they need no tool. The next ones
 * call qualityOf with a fake ffprobe alone on PATH, which shows when the tool is run and with
 * which arguments. The last ones use the real tool on the fixture library. Every answer carries a
 * fault, and the summary is read only once that fault is expected to be none.
 */
#include "media/quality.h"

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/media_fixtures.h"

namespace quorvel {
namespace {

using nlohmann::json;

// A middle dot with a space on each side. It is a plain character pointer, so a std::string must
// stand on one side of every + that joins it.
constexpr const char* kDot = " \u00B7 ";

// Gives a reference into the report, not a copy. On a temporary report it may be used only within
// the same full expression. The summary is const, so operator[] inserts nothing and the key asked
// for must already be there.
const json& answerOf(const QualityReport& report) { return report.summary; }

// Each expected object is compared whole, so an extra or a missing key fails as well as a wrong
// value. A missing number drops out of the label, yet its key stays: 0 for the rates, null for the
// bits and an empty text for the format.
TEST(QualityFromReport, BuildsTheSummaryAndTheNumbers) {
  struct Case {
    std::string name;
    std::string report;
    json expected;
  };
  // The stream's own bit rate goes before the container's: the mp3 reports 320000, not 321000. The
  // label rounds to thousands, so 128500 gives 129 and 499 gives 0, while the bitrate field keeps
  // the exact number. A raw bit depth that can be read wins even when it is 0, which is why the
  // alac case ends with null although bits_per_sample says 24.
  const std::vector<Case> cases = {
      {"flac takes the container's bit rate and the raw bits",
       R"({"streams":[{"codec_name":"flac","sample_rate":"44100","bits_per_sample":0,"bits_per_raw_sample":"16"}],
           "format":{"format_name":"flac","bit_rate":"1411200"}})",
       {{"quality", std::string("FLAC") + kDot + "1411 KBPS" + kDot + "44.1 KHZ" + kDot + "16-BIT"},
        {"codec", "flac"},
        {"format", "flac"},
        {"bitrate", 1411200},
        {"sampleRate", 44100},
        {"bits", 16}}},
      {"mp3 without a bit depth",
       R"({"streams":[{"codec_name":"mp3","sample_rate":"48000","bit_rate":"320000","bits_per_sample":0}],
           "format":{"format_name":"mp3","bit_rate":"321000"}})",
       {{"quality", std::string("MP3") + kDot + "320 KBPS" + kDot + "48 KHZ"},
        {"codec", "mp3"},
        {"format", "mp3"},
        {"bitrate", 320000},
        {"sampleRate", 48000},
        {"bits", nullptr}}},
      {"halves round away from zero; a tiny rate still gets its label",
       R"({"streams":[{"codec_name":"aac","bit_rate":128500,"sample_rate":22050}]})",
       {{"quality", std::string("AAC") + kDot + "129 KBPS" + kDot + "22.1 KHZ"},
        {"codec", "aac"},
        {"format", ""},
        {"bitrate", 128500},
        {"sampleRate", 22050},
        {"bits", nullptr}}},
      {"499 bit/s and 11025 Hz",
       R"({"streams":[{"codec_name":"pcm_s16le","bit_rate":"499","sample_rate":"11025","bits_per_sample":16}]})",
       {{"quality",
         std::string("PCM_S16LE") + kDot + "0 KBPS" + kDot + "11.0 KHZ" + kDot + "16-BIT"},
        {"codec", "pcm_s16le"},
        {"format", ""},
        {"bitrate", 499},
        {"sampleRate", 11025},
        {"bits", 16}}},
      {"numbers as spaced texts; a raw bit depth of 0 is not replaced",
       R"({"streams":[{"codec_name":"alac","bit_rate":" 96000 ","sample_rate":"\t96000\n","bits_per_raw_sample":" 0 ",
           "bits_per_sample":24}],"format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2"}})",
       {{"quality", std::string("ALAC") + kDot + "96 KBPS" + kDot + "96 KHZ"},
        {"codec", "alac"},
        {"format", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"bitrate", 96000},
        {"sampleRate", 96000},
        {"bits", nullptr}}},
      {"unreadable numbers count as missing",
       R"({"streams":[{"codec_name":"opus","bit_rate":"N/A","sample_rate":"44.1","bits_per_raw_sample":"",
           "bits_per_sample":"+"}],"format":{"format_name":7,"bit_rate":"+"}})",
       {{"quality", "OPUS"},
        {"codec", "opus"},
        {"format", ""},
        {"bitrate", 0},
        {"sampleRate", 0},
        {"bits", nullptr}}},
      {"the first stream with a codec name is reported, a picture included",
       R"({"streams":[{"codec_name":""},{"codec_name":7},{"codec_name":"mjpeg","bits_per_raw_sample":"8"},
           {"codec_name":"flac","sample_rate":"44100"}],"format":{"format_name":"flac","bit_rate":"900000"}})",
       {{"quality", std::string("MJPEG") + kDot + "900 KBPS" + kDot + "8-BIT"},
        {"codec", "mjpeg"},
        {"format", "flac"},
        {"bitrate", 900000},
        {"sampleRate", 0},
        {"bits", 8}}},
      {"a format that is not an object",
       R"({"streams":[{"codec_name":"vorbis","sample_rate":44100}],"format":"ogg"})",
       {{"quality", std::string("VORBIS") + kDot + "44.1 KHZ"},
        {"codec", "vorbis"},
        {"format", ""},
        {"bitrate", 0},
        {"sampleRate", 44100},
        {"bits", nullptr}}},
  };
  for (const Case& c : cases) {
    const QualityReport answer = qualityFromReport(c.report);
    EXPECT_EQ(answer.fault, QualityFault::none) << c.name;
    EXPECT_EQ(answerOf(answer), c.expected) << c.name;
  }
}

// Whole kilohertz are written without decimals, all others with one. The test for whole is made on
// the rate itself, not on the rounded text: 999 becomes 1.0, not 1. The halves follow from
// printing a binary fraction: 2250 is exactly 2.25 and goes to the even digit, 2.2, while 22.05 is
// stored slightly above its value and gives 22.1.
TEST(QualityFromReport, WritesTheSampleRateInKilohertz) {
  const std::vector<std::pair<int, std::string>> cases = {
      {44100, "44.1"}, {48000, "48"},   {22050, "22.1"}, {11025, "11.0"}, {88200, "88.2"},
      {8000, "8"},     {192000, "192"}, {2250, "2.2"},   {1, "0.0"},      {999, "1.0"},
  };
  for (const auto& [rate, label] : cases) {
    // The rate is spliced in as a bare JSON number, the other form besides the quoted texts
    // ffprobe gives.
    const std::string report =
        R"({"streams":[{"codec_name":"flac","sample_rate":)" + std::to_string(rate) + "}]}";
    EXPECT_EQ(answerOf(qualityFromReport(report))["quality"],
              "FLAC" + std::string(kDot) + label + " KHZ")
        << rate;
  }
}

// An unusable report yields a fault and a null summary, never a half-filled one. One element that
// is not an object spoils the whole stream list: the flac entry followed by 1 is refused although
// the flac entry alone would do.
TEST(QualityFromReport, NoAudioStreamForUnusableReports) {
  for (const std::string report : {"", "not json", "[]", "{}", R"({"streams":{}})",
                                   R"({"streams":[]})", R"({"streams":[{"codec_name":"flac"},1]})",
                                   R"({"streams":[{"sample_rate":"44100"},{"codec_name":""}]})",
                                   R"({"format":{"format_name":"flac"}})"}) {
    const QualityReport answer = qualityFromReport(report);
    EXPECT_EQ(answer.fault, QualityFault::noStream) << report;
    EXPECT_TRUE(answer.summary.is_null()) << report;
  }
}

TEST(QualityOf, RefusesNonAudioPathsWithoutRunningTheTool) {
  test::FakeTools tools;
  // The fake would report a codec, so running it by mistake would give a different fault as well
  // as leave a record.
  tools.printing("ffprobe", R"({"streams":[{"codec_name":"h264"}]})");
  // The last path shows that "flac" must be an extension and not just the file's name.
  for (const std::string path :
       {"", "/music/clip.mp4", "/music/notes.txt", "/music/noextension", "/music/flac"}) {
    EXPECT_EQ(qualityOf(path, mediaToolsOnPath()).fault, QualityFault::notAudio) << path;
  }
  // The fake writes its arguments before anything else, so a missing record means it was not
  // started.
  EXPECT_FALSE(tools.ran("ffprobe"));
}

TEST(QualityOf, RunsFfprobeWithTheQualityArguments) {
  // Comes before mediaToolsOnPath() is called, since the lookup has to see the changed PATH.
  test::FakeTools tools;
  tools.printing("ffprobe", R"({"streams":[{"codec_name":"mp3","bit_rate":"128000"}]})");
  const test::TempDir music;
  const std::string path = music / "01 Song.MP3";  // the extension is compared lower-cased
  test::writeFile(path, "audio");
  const QualityReport answer = qualityOf(path, mediaToolsOnPath());
  EXPECT_EQ(answer.fault, QualityFault::none);
  // The report holds no sample rate or bit depth, so the label stops after 128000 / 1000.
  EXPECT_EQ(answerOf(answer)["quality"], std::string("MP3") + kDot + "128 KBPS");
  const std::string entries =
      "stream=codec_name,sample_rate,bit_rate,bits_per_sample,bits_per_raw_sample:format=bit_rate,"
      "format_name";
  // The list is compared in order and in full, and the path has to arrive last, as a single
  // argument with its space and its capitals kept.
  EXPECT_EQ(tools.argumentsOf("ffprobe"), (std::vector<std::string>{"-v", "error", "-show_entries",
                                                                    entries, "-of", "json", path}));
}

TEST(QualityOf, NoAudioStreamWhenTheToolIsMissingOrSilent) {
  {
    // The inner scope restores the environment before the second FakeTools changes it again.
    test::FakeTools none;
    EXPECT_EQ(qualityOf("/music/a.flac", mediaToolsOnPath()).fault, QualityFault::noStream);
  }
  test::FakeTools tools;
  tools.printing("ffprobe", "", 1);
  EXPECT_EQ(qualityOf("/music/a.flac", mediaToolsOnPath()).fault, QualityFault::noStream);
}

using test::RealFiles;

TEST_F(RealFiles, QualityOfRealFiles) {
  struct Case {
    std::string file;
    std::string pattern;  // the summary line
    std::string codec, format;
    int sampleRate;
    // Held as json so that one field can take both a number and null.
    json bits;
  };
  // Bit rates that depend on the encoder are matched as any digits; the uncompressed ones are
  // fixed by arithmetic. Two channels of 16 bits at 48000 Hz make 1536000 bit/s, and at 22050 Hz
  // 705600, which rounds to 706.
  const std::string dot = kDot;
  const std::vector<Case> cases = {
      {"Aurora Lane/Northern Lights (2019)/01 - Polar Dawn.flac",
       "FLAC" + dot + "[0-9]+ KBPS" + dot + "44\\.1 KHZ" + dot + "16-BIT", "flac", "flac", 44100,
       16},
      {"Aurora Lane/Northern Lights (2019)/02 - Ice Field.mp3",
       "MP3" + dot + "128 KBPS" + dot + "44\\.1 KHZ", "mp3", "mp3", 44100, nullptr},
      {"Copper Kites/Signal Fires/CD1/02 Flare.m4a",
       "AAC" + dot + "[0-9]+ KBPS" + dot + "44\\.1 KHZ", "aac", "mov,mp4,m4a,3gp,3g2,mj2", 44100,
       nullptr},
      {"Loose Tones/Test Signals/Low Hum.wav",
       "PCM_S16LE" + dot + "1536 KBPS" + dot + "48 KHZ" + dot + "16-BIT", "pcm_s16le", "wav", 48000,
       16},
      {"Loose Tones/Test Signals/High Whistle.aiff",
       "PCM_S16BE" + dot + "706 KBPS" + dot + "22\\.1 KHZ" + dot + "16-BIT", "pcm_s16be", "aiff",
       22050, 16},
  };
  for (const Case& c : cases) {
    const QualityReport answer = qualityOf(file(c.file), mediaToolsOnPath());
    // Stops the whole test here, because the lines below would read keys from a null summary.
    ASSERT_EQ(answer.fault, QualityFault::none) << c.file;
    const json body = answerOf(answer);
    // regex_match needs the entire label to fit, so an unexpected bit depth at the end of the mp3
    // label fails.
    EXPECT_TRUE(std::regex_match(body["quality"].get<std::string>(), std::regex(c.pattern)))
        << body["quality"];
    EXPECT_EQ(body["codec"], c.codec);
    EXPECT_EQ(body["format"], c.format);
    EXPECT_EQ(body["sampleRate"], c.sampleRate);
    EXPECT_EQ(body["bits"], c.bits);
    EXPECT_GT(body["bitrate"].get<std::int64_t>(), 0);
    // Catches a key added to the summary, which the checks by name above would let through.
    EXPECT_EQ(body.size(), 6U);
  }
}

// The extension passes, so the fault is noStream and not notAudio.
TEST_F(RealFiles, QualityOfAMissingFileFindsNoStream) {
  EXPECT_EQ(qualityOf(file("No Such File.flac"), mediaToolsOnPath()).fault, QualityFault::noStream);
}

}  // namespace
}  // namespace quorvel
