#pragma once
// Finds and runs the external media tools (ffprobe, ffmpeg).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

// Every tool run is stopped after this long and counts as a failed run.
inline constexpr std::chrono::seconds kToolTimeLimit{20};

struct ToolResult {
  std::string output;  // everything written to standard output
  int exitStatus = -1; // the exit code, or -1 when the child died by a signal
};

// The first executable file of that name in PATH (else "/usr/bin:/bin"),
// then /opt/homebrew/bin and /usr/local/bin.
std::optional<std::string> resolveTool(const std::string& name);

// Runs the program directly with exactly these arguments, draining both
// pipes. Absent when it cannot be started or runs past the time limit.
std::optional<ToolResult> runToolWithStatus(const std::string& executable,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeLimit = kToolTimeLimit);
// Standard output whatever the exit status; absent as above.
std::optional<std::string> runTool(const std::string& executable,
                                   const std::vector<std::string>& arguments);

// A JSON value (null pointer for absent) as a whole number.
std::optional<std::int64_t> intValue(const nlohmann::json* value);

}  // namespace quorvel
