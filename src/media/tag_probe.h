#pragma once
// Reading a file's tags with ffprobe.

#include <chrono>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "catalogue/probe.h"
#include "media/tool_runner.h"

namespace quorvel {

// Reads a tag-probe report (ffprobe JSON) into a Probe; empty on any fault.
Probe parseProbeReport(std::string_view json);
// Runs ffprobe on the file, stopped after `toolLimit`; an empty Probe
// whenever anything fails.
Probe probeTags(const std::string& path, const MediaTools& tools,
                std::chrono::milliseconds toolLimit = Limits{}.toolRun);
// Which ffprobe probeTags runs now: its path, size and modification time,
// so results kept from another tool are told apart; "none" without one.
std::string tagProbeIdentity(const MediaTools& tools);

}  // namespace quorvel
