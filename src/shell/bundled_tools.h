#pragma once
// The player's own ffprobe and ffmpeg, found first on PATH.

#include <optional>
#include <string>

namespace quorvel {

// <exe dir>/../libexec/quorvel when it holds executable ffprobe and ffmpeg.
std::optional<std::string> bundledToolsFolder();

// Puts the bundled tools' folder first in this process's PATH, unless
// QUORVEL_TOOLS is "path" (then PATH alone decides which tools run). Every
// later tool lookup and run reads PATH as usual, so this must run before any
// thread exists: setenv is not safe beside threads that read the environment.
void preferBundledTools();

}  // namespace quorvel
