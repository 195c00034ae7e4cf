#pragma once
// A file's embedded cover picture, found with ffprobe and written out by ffmpeg.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "media/tool_runner.h"

namespace quorvel {

// True when the ffprobe report lists a stream whose attached_pic is 1.
bool reportHasAttachedPicture(std::string_view json);
// The embedded cover picture's bytes, or absent (also when its header
// declares more pixels than a cover may have).
// Each tool run is stopped after `toolLimit`.
[[nodiscard]] std::optional<std::string> embeddedArtwork(
    const std::string& path, const MediaTools& tools,
    std::chrono::milliseconds toolLimit = Limits{}.toolRun);

}  // namespace quorvel
