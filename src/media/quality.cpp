/*
 * Turns an ffprobe report into a one-line quality label and the plain values behind it. qualityOf
 * refuses paths without an audio extension, runs the tool and passes its output to
 * qualityFromReport, which picks a stream, reads its numbers and falls back to other fields where
 * some are absent. Unknown numbers become 0 and are left out of the label. A report without a
 * usable stream ends in a fault with a null summary.
 */
#include "media/quality.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/tool_runner.h"
#include "names/extension_sets.h"
#include "names/path_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

using nlohmann::json;

// A space, the middle dot U+00B7 and a space.
constexpr const char* kLabelSeparator = " \u00B7 ";

// Every stream is listed, an attached picture's included.
constexpr const char* kQualityEntries =
    "stream=codec_name,sample_rate,bit_rate,bits_per_sample,bits_per_raw_sample:"
    "format=bit_rate,format_name";

QualityReport fault(QualityFault reason) { return {reason, nullptr}; }

// A null object, a missing key and a value that is not a string all give empty text, so the caller
// may pass a format that was not found.
std::string stringMember(const json* object, const char* key) {
  const json* value = object != nullptr ? jsonMember(*object, key) : nullptr;
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The first listed stream with a codec name: an attached picture listed
// before the audio is the one reported.
const json* chosenStream(const json& streams) {
  for (const json& stream : streams) {
    if (!stringMember(&stream, "codec_name").empty()) return &stream;
  }
  return nullptr;
}

std::string bitRateLabel(std::int64_t bitRate) {
  // Rounded to the nearest thousand: 320000 gives "320 KBPS" and 1411200 gives "1411 KBPS".
  return std::to_string(static_cast<long long>(std::round(static_cast<double>(bitRate) / 1000.0))) +
         " KBPS";
}

// "%.0f" or "%.1f" of the kilohertz, written by to_chars: printf would follow
// the locale that the window's toolkit sets, and write "44,1" in some.
std::string sampleRateLabel(std::int64_t sampleRate) {
  char text[64];
  // Whole kilohertz need no decimal: 48000 gives "48 KHZ", while 44100 leaves a remainder of 100
  // and gives "44.1 KHZ".
  const int precision = sampleRate % 1000 == 0 ? 0 : 1;
  const auto written =
      std::to_chars(text, text + sizeof text, static_cast<double>(sampleRate) / 1000.0,
                    std::chars_format::fixed, precision);
  // to_chars writes no terminating zero, so the end it returns marks where the text stops.
  return std::string(text, written.ptr) + " KHZ";
}

std::string joinLabels(const std::vector<std::string>& labels) {
  std::string line;
  for (const std::string& label : labels) {
    if (label.empty()) continue;
    if (!line.empty()) line += kLabelSeparator;
    line += label;
  }
  return line;
}

}  // namespace

QualityReport qualityFromReport(std::string_view text) {
  const json report = parseToolReport(text);
  const json* streams = streamList(report);
  if (streams == nullptr) return fault(QualityFault::noStream);
  const json* stream = chosenStream(*streams);
  if (stream == nullptr) return fault(QualityFault::noStream);

  const json* format = jsonObjectMember(report, "format");
  const std::string codec = stringMember(stream, "codec_name");
  std::optional<std::int64_t> bitRate = intValue(jsonMember(*stream, "bit_rate"));
  // The container's rate covers all its streams, so it serves only when the stream gives none; a
  // stream rate of 0 counts as given.
  if (!bitRate && format != nullptr) bitRate = intValue(jsonMember(*format, "bit_rate"));
  const std::int64_t bitsPerSecond = bitRate.value_or(0);
  const std::int64_t sampleRate = intValue(jsonMember(*stream, "sample_rate")).value_or(0);
  std::optional<std::int64_t> bits = intValue(jsonMember(*stream, "bits_per_raw_sample"));
  if (!bits) bits = intValue(jsonMember(*stream, "bits_per_sample"));
  const std::int64_t bitDepth = bits.value_or(0);

  std::vector<std::string> labels = {upperCase(codec)};
  if (bitsPerSecond >= 1) labels.push_back(bitRateLabel(bitsPerSecond));
  if (sampleRate >= 1) labels.push_back(sampleRateLabel(sampleRate));
  if (bitDepth >= 1) labels.push_back(std::to_string(bitDepth) + "-BIT");

  // With codec "flac", 900000 bits per second, 44100 Hz and 16 bits, the label is "FLAC · 900 KBPS
  // · 44.1 KHZ · 16-BIT". The other fields keep the unrounded numbers; an unknown bit depth is
  // null, whereas an unknown rate stays 0.
  json summary = {
      {"quality", joinLabels(labels)},
      {"codec", codec},
      {"format", stringMember(format, "format_name")},
      {"bitrate", bitsPerSecond},
      {"sampleRate", sampleRate},
      {"bits", bitDepth > 0 ? json(bitDepth) : json(nullptr)},
  };
  return {QualityFault::none, std::move(summary)};
}

QualityReport qualityOf(const std::string& path, const MediaTools& tools,
                        std::chrono::milliseconds toolLimit) {
  // Tested before the tool is looked for, so a path of another kind reports notAudio even where
  // ffprobe is absent.
  if (audioExtensions().count(extensionOf(path)) == 0) return fault(QualityFault::notAudio);
  if (!isToolInput(path)) return fault(QualityFault::noStream);
  const std::optional<std::string>& tool = tools.ffprobe;
  if (!tool) return fault(QualityFault::noStream);
  const std::optional<std::string> output = runTool(*tool, reportArguments(kQualityEntries, path),
                                                    *tools.turns, toolLimit, tools.waitingFor);
  if (!output) return fault(QualityFault::noStream);
  return qualityFromReport(*output);
}

}  // namespace quorvel
