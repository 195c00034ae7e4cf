#pragma once
// Which ffprobe and ffmpeg the player runs: its own, else PATH's.

#include <optional>
#include <string>

#include "media/tool_runner.h"

namespace quorvel {

// <exe dir>/../libexec/quorvel when it holds executable ffprobe and ffmpeg.
std::optional<std::string> bundledToolsFolder();

// The bundled tools when they are there, unless QUORVEL_TOOLS is "path";
// else (or then) the ones found on PATH. Found once by the launch sequence
// and handed to the server; the process's environment is left as it is.
MediaTools launchTools();

}  // namespace quorvel
