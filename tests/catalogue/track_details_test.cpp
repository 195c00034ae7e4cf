/*
 * Checks how text tags become numbers, a genre and loudness corrections. The NumberAndTotal cases
 * read a position and an optional total from one text; the TagDetails tests pass whole probes
 * through tagDetailsOf and check the fields. A value that cannot be read is expected as an absent
 * field, or an empty genre, rather than as an error or zero.
 */
#include "catalogue/track_details.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Numbers = std::pair<std::optional<int>, std::optional<int>>;

TEST(NumberAndTotal, ReadsTheFormsTagsUse) {
  const std::vector<std::pair<const char*, Numbers>> cases = {
      {"3", {3, std::nullopt}},
      {"03/12", {3, 12}},
      {" 3 / 12 ", {3, 12}},
      {"1 of 2", {1, 2}},
      {"2/", {2, std::nullopt}},
      {"2/0", {2, std::nullopt}},    // no album has no tracks
      {"2/x", {2, std::nullopt}},
      {"4b", {4, std::nullopt}},     // a vinyl side letter after it
      {"A1", {std::nullopt, std::nullopt}},
      {"", {std::nullopt, std::nullopt}},
      {"-1", {std::nullopt, std::nullopt}},
      {"99999999999/2", {std::nullopt, std::nullopt}},  // damage, not a position
  };
  // A total that is missing, zero or unreadable leaves the number standing, as in "2/x". Without a
  // number at the start the total is lost too: 99999999999 does not fit a 32-bit int, so the 2
  // after it is dropped.
  for (const auto& [text, expected] : cases) {
    const NumberAndTotal read = numberAndTotal(text);
    EXPECT_EQ(read.number, expected.first) << text;
    EXPECT_EQ(read.total, expected.second) << text;
  }
}

TEST(TagDetails, MultiDiscNumbersGenreAndReplayGain) {
  const TagDetails details = tagDetailsOf(Probe{{{"track", "3/12"},
                                                 {"disc", "1/2"},
                                                 {"genre", " Jazz "},
                                                 {"replaygain_track_gain", "-6.54 dB"},
                                                 {"replaygain_track_peak", "0.988"},
                                                 {"replaygain_album_gain", "+1.20dB"},
                                                 {"replaygain_album_peak", "1.05"}},
                                                false});
  EXPECT_EQ(details.trackNumber, 3);
  EXPECT_EQ(details.trackTotal, 12);
  EXPECT_EQ(details.discNumber, 1);
  EXPECT_EQ(details.discTotal, 2);
  EXPECT_EQ(details.genre, "Jazz");
  // Gains are read with or without a space before dB, and with a leading plus. value() throws when
  // the field is absent, which fails the test.
  EXPECT_DOUBLE_EQ(details.trackGain.value(), -6.54);
  EXPECT_DOUBLE_EQ(details.trackPeak.value(), 0.988);
  EXPECT_DOUBLE_EQ(details.albumGain.value(), 1.2);
  EXPECT_DOUBLE_EQ(details.albumPeak.value(), 1.05);
}

TEST(TagDetails, TotalsFromTheirOwnTagsAndR128Gains) {
  // Vorbis comments keep the totals apart; Opus its R128 gains in 1/256 dB at -23 LUFS.
  const TagDetails details =
      tagDetailsOf(Probe{{{"track", "4"},
                          {"tracktotal", "9"},
                          {"disc", "2"},
                          {"totaldiscs", "2"},
                          {"r128_track_gain", "-1536"},
                          {"r128_album_gain", "256"}},
                         false});
  EXPECT_EQ(details.trackNumber, 4);
  EXPECT_EQ(details.trackTotal, 9);
  EXPECT_EQ(details.discNumber, 2);
  EXPECT_EQ(details.discTotal, 2);
  EXPECT_DOUBLE_EQ(details.trackGain.value(), -1.0);  // -6 dB against R128, +5 to ReplayGain
  // 256 / 256 = 1 dB, and the same 5 dB on top give 6.
  EXPECT_DOUBLE_EQ(details.albumGain.value(), 6.0);
  EXPECT_FALSE(details.trackPeak);
}

TEST(TagDetails, ValuesThatDoNotReadAreAbsent) {
  const std::vector<std::pair<const char*, const char*>> badGains = {
      {"replaygain_track_gain", "loud"},  {"replaygain_track_gain", "-6.5 dBFS x"},
      {"replaygain_track_gain", "nan"},   {"replaygain_track_gain", "inf dB"},
      {"replaygain_track_gain", "+90 dB"},  // deafening, not a level correction
      {"replaygain_track_gain", "-6,5 dB"}, {"replaygain_track_peak", "0"},
      {"replaygain_track_peak", "-0.5"},  {"r128_track_gain", "12.5"},
  };
  // Each pair is the only tag in its probe, so checking both fields serves gains and peaks alike.
  // A peak has to be above zero, and an R128 gain has to be a whole number.
  for (const auto& [key, value] : badGains) {
    const TagDetails details = tagDetailsOf(Probe{{{key, value}}, false});
    EXPECT_FALSE(details.trackGain) << key << "=" << value;
    EXPECT_FALSE(details.trackPeak) << key << "=" << value;
  }
  const TagDetails none = tagDetailsOf(Probe{});
  EXPECT_FALSE(none.trackNumber || none.discNumber || none.trackTotal || none.discTotal);
  EXPECT_EQ(none.genre, "");
}

}  // namespace
}  // namespace quorvel
