#pragma once
// How long a file plays, read with ffprobe: a run of its own beside the tag
// probe, made once per file after the track list is answered.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "media/tool_runner.h"

namespace quorvel {

// The "format.duration" of a duration report (ffprobe JSON), in seconds;
// absent when it is missing, not a number, negative or not finite.
std::optional<double> parseDurationReport(std::string_view json);
// Runs ffprobe on the file, stopped after `toolLimit`; absent whenever anything fails.
std::optional<double> probeDuration(const std::string& path, const MediaTools& tools,
                                    std::chrono::milliseconds toolLimit = Limits{}.toolRun);

using DurationProber = std::function<std::optional<double>(const std::string& path)>;

}  // namespace quorvel
