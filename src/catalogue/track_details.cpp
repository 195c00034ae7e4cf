/*
 * Turns the text tags of a probe into numbers, genre and playback levels. tagDetailsOf drives it:
 * tagOf picks the first usable spelling of a tag, small parsers turn its text into a value, and
 * range checks drop what cannot be right. A failed parse leaves its field absent and never stops
 * the others. Nothing is kept between calls.
 */
#include "catalogue/track_details.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "names/text.h"

namespace quorvel {
namespace {

// Numbers past these are not positions on an album but damage.
constexpr int kLargestNumber = 9999;
// A gain beyond this is no level correction anyone made; applied, it would deafen.
constexpr double kLargestGain = 60.0;
// Peaks are linear, so 100 already lies 40 dB above full scale (1.0).
constexpr double kLargestPeak = 100.0;
// Opus keeps its R128 gains against -23 LUFS, ReplayGain's reference is 5 dB louder.
constexpr double kR128ToReplayGain = 5.0;

// Keys are tried in the order given, and a blank value counts as missing, so an empty "track" does
// not hide a filled "tracknumber". The pointer leads into the probe's own tags, still untrimmed,
// and is good only while they are unchanged.
const std::string* tagOf(const Probe& probe, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = probe.tags.find(key);
    if (found != probe.tags.end() && !trim(found->second).empty()) return &found->second;
  }
  return nullptr;
}

// Reads the digits at the start and ignores what follows: "03" gives 3, "7b" gives 7, "A1"
// nothing. Zero is let through here; totals refuse it later.
std::optional<int> leadingNumber(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == 0) return std::nullopt;
  int value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + end, value);
  // A digit run too long for an int sets the error, so it is dropped like 10000 rather than
  // wrapped.
  if (error != std::errc() || value > kLargestNumber) return std::nullopt;
  return value;
}

// A decimal number ("-6.54 dB", "+1.2", "0.988"), whatever the locale; a
// unit after it is allowed, nothing else is.
std::optional<double> decimal(std::string_view text) {
  std::string_view rest = text;
  // from_chars takes a minus sign but not a plus.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  double value = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // from_chars also reads "inf" and "nan", which the range checks of the callers should not have
  // to face.
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  // Whatever follows the number must be a known unit: "-6.54 dB" leaves "db", while "-6,54" stops
  // at the comma, leaves ",54" and is refused.
  const std::string unit = lowerCase(trim(std::string_view(stop, rest.data() + rest.size() - stop)));
  if (!unit.empty() && unit != "db" && unit != "lu") return std::nullopt;
  return value;
}

// Accepts null so that a lookup by tagOf can be passed straight in.
std::optional<double> gainOf(const std::string* tag) {
  if (tag == nullptr) return std::nullopt;
  const auto value = decimal(trim(*tag));
  if (!value || std::fabs(*value) > kLargestGain) return std::nullopt;
  return value;
}

// Zero is refused along with negative peaks.
std::optional<double> peakOf(const std::string* tag) {
  if (tag == nullptr) return std::nullopt;
  const auto value = decimal(trim(*tag));
  if (!value || *value <= 0 || *value > kLargestPeak) return std::nullopt;
  return value;
}

// R128_*_GAIN: a whole number of 1/256 dB.
std::optional<double> r128GainOf(const std::string* tag) {
  if (tag == nullptr) return std::nullopt;
  const std::string text = trim(*tag);
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  int steps = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), steps);
  if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
  // "-512" is -2 dB, which becomes 3 dB after the shift. The limit below applies to the shifted
  // gain, so -16640 (-65 dB, shifted to -60) still passes.
  const double gain = (negative ? -steps : steps) / 256.0 + kR128ToReplayGain;
  if (std::fabs(gain) > kLargestGain) return std::nullopt;
  return gain;
}

std::optional<int> totalOf(const Probe& probe, std::initializer_list<const char*> keys) {
  const std::string* tag = tagOf(probe, keys);
  if (tag == nullptr) return std::nullopt;
  const auto total = leadingNumber(trim(*tag));
  return total && *total > 0 ? total : std::nullopt;
}

}  // namespace

// "03 of 12" gives 3, then the tail "of 12" gives 12. Without a readable number in front the total
// is dropped too, so "/12" yields nothing; "3/0" keeps only the 3.
NumberAndTotal numberAndTotal(std::string_view text) {
  const std::string trimmed = trim(text);
  NumberAndTotal result;
  std::string_view rest = trimmed;
  result.number = leadingNumber(rest);
  if (!result.number) return {};
  const std::size_t digitsEnd = rest.find_first_not_of("0123456789");
  if (digitsEnd == std::string_view::npos) return result;
  rest.remove_prefix(digitsEnd);
  const std::string tail = lowerCase(trim(rest));
  std::string_view after = tail;
  if (after.starts_with("/")) {
    after.remove_prefix(1);
  } else if (after.starts_with("of ")) {
    after.remove_prefix(3);
  } else {
    return result;
  }
  const std::string total = trim(after);
  if (const auto value = leadingNumber(total); value && *value > 0) result.total = value;
  return result;
}

TagDetails tagDetailsOf(const Probe& probe) {
  TagDetails details;
  if (const std::string* track = tagOf(probe, {"track", "tracknumber", "track_number"})) {
    const NumberAndTotal parts = numberAndTotal(*track);
    details.trackNumber = parts.number;
    details.trackTotal = parts.total;
  }
  // A total inside the track tag itself wins; the separate tag is asked only when that one is
  // absent or unusable.
  if (!details.trackTotal) {
    details.trackTotal = totalOf(probe, {"tracktotal", "totaltracks", "track_total"});
  }
  if (const std::string* disc = tagOf(probe, {"disc", "discnumber", "disc_number"})) {
    const NumberAndTotal parts = numberAndTotal(*disc);
    details.discNumber = parts.number;
    details.discTotal = parts.total;
  }
  if (!details.discTotal) {
    details.discTotal = totalOf(probe, {"disctotal", "totaldiscs", "disc_total"});
  }
  if (const std::string* genre = tagOf(probe, {"genre"})) details.genre = trim(*genre);

  details.trackGain = gainOf(tagOf(probe, {"replaygain_track_gain"}));
  details.trackPeak = peakOf(tagOf(probe, {"replaygain_track_peak"}));
  details.albumGain = gainOf(tagOf(probe, {"replaygain_album_gain"}));
  details.albumPeak = peakOf(tagOf(probe, {"replaygain_album_peak"}));
  // The R128 gain steps in also when a ReplayGain tag exists but could not be read.
  if (!details.trackGain) details.trackGain = r128GainOf(tagOf(probe, {"r128_track_gain"}));
  if (!details.albumGain) details.albumGain = r128GainOf(tagOf(probe, {"r128_album_gain"}));
  return details;
}

}  // namespace quorvel
