#pragma once
// The quality report of an audio file: codec, bit rate, sample rate and bit depth, from ffprobe.

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/limits.h"
#include "media/tool_runner.h"

namespace quorvel {

enum class QualityFault {
  none,
  notAudio,  // the path has no audio extension: the tool is never run
  noStream,  // no tool, a failed run, or a report without a usable stream
};

struct QualityReport {
  QualityFault fault = QualityFault::noStream;
  nlohmann::json summary;  // quality, codec, format, bitrate, sampleRate, bits; null on a fault
};

// Reads a quality report (ffprobe JSON) into the summary.
[[nodiscard]] QualityReport qualityFromReport(std::string_view json);
// Runs ffprobe on the file (stopped after `toolLimit`) and reads its report.
[[nodiscard]] QualityReport qualityOf(const std::string& path, const MediaTools& tools,
                                      std::chrono::milliseconds toolLimit = Limits{}.toolRun);

}  // namespace quorvel
