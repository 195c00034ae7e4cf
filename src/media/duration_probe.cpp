/*
 * Gets a file's playing time by running ffprobe for the single entry format.duration and reading
 * its JSON report. probeDuration runs the tool and hands the output to parseDurationReport, which
 * passes the value it finds to secondsOf for checking. A failure at any step gives an absent
 * value.
 */
#include "media/duration_probe.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "media/tool_runner.h"
#include "names/text.h"

namespace quorvel {
namespace {

// Longer than any recording: a value past it is a damaged header.
constexpr double kLongestDuration = 7 * 24 * 3600.0;

std::optional<double> secondsOf(const nlohmann::json& value) {
  double seconds = 0;
  if (value.is_number()) {
    seconds = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = trim(value.get<std::string>());
    // The whole trimmed text must be a number: "12.5" is taken, while "12.5s" stops before the end
    // and is refused. from_chars ignores the locale, so the point is always the decimal sign.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars also reads "inf" and "nan", hence the finite test; the upper bound is 604800
  // seconds, itself still accepted.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestDuration) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<double> parseDurationReport(std::string_view text) {
  const nlohmann::json report = parseToolReport(text);
  if (!report.is_object()) return std::nullopt;
  const nlohmann::json* format = jsonObjectMember(report, "format");
  if (format == nullptr) return std::nullopt;
  const nlohmann::json* duration = jsonMember(*format, "duration");
  return duration == nullptr ? std::nullopt : secondsOf(*duration);
}

std::optional<double> probeDuration(const std::string& path, const MediaTools& tools,
                                    std::chrono::milliseconds toolLimit) {
  if (!isToolInput(path)) return std::nullopt;
  const std::optional<std::string>& tool = tools.ffprobe;
  if (!tool) return std::nullopt;
  const std::optional<std::string> output = runTool(*tool, reportArguments("format=duration", path),
                                                    *tools.turns, toolLimit, tools.waitingFor);
  if (!output) return std::nullopt;
  return parseDurationReport(*output);
}

}  // namespace quorvel
