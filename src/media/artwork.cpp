#include "media/artwork.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/picture_size.h"
#include "media/tool_runner.h"

namespace quorvel {
namespace {

std::vector<std::string> checkArguments(const std::string& path) {
  return reportArguments("stream_disposition=attached_pic", path, {"-select_streams", "v"});
}

// The first video stream is written, whichever one the check found: the
// picture is nearly always the only video stream of an audio file.
std::vector<std::string> extractArguments(const std::string& path) {
  return {"-v",    "error",     "-i", path, "-an",        "-map",
          "0:v:0", "-frames:v", "1",  "-f", "image2pipe", "pipe:1"};
}

}  // namespace

bool reportHasAttachedPicture(std::string_view json) {
  const nlohmann::json report = parseToolReport(json);
  const nlohmann::json* streams = streamList(report);
  // streamList also gives null when one entry is not an object, so such a report counts as having
  // no picture.
  if (streams == nullptr) return false;
  for (const nlohmann::json& stream : *streams) {
    if (isAttachedPicture(stream)) return true;
  }
  return false;
}

std::optional<std::string> embeddedArtwork(const std::string& path, const MediaTools& tools,
                                           std::chrono::milliseconds toolLimit) {
  if (!isToolInput(path)) return std::nullopt;
  const std::optional<std::string>& probe = tools.ffprobe;
  if (!probe) return std::nullopt;
  const std::optional<std::string> report =
      runTool(*probe, checkArguments(path), *tools.turns, toolLimit, tools.waitingFor);
  if (!report || !reportHasAttachedPicture(*report)) return std::nullopt;

  const std::optional<std::string>& ffmpeg = tools.ffmpeg;
  if (!ffmpeg) return std::nullopt;
  Result<ToolResult> picture =
      runToolWithStatus(*ffmpeg, extractArguments(path), *tools.turns, toolLimit, tools.waitingFor);
  if (!picture || picture->exitStatus != 0 || picture->output.empty()) return std::nullopt;
  // A picture bomb is not offered, whatever it took to extract it.
  if (judgePictureHeader(picture->output) == PictureHeader::refused) return std::nullopt;
  return std::move(picture->output);
}

}  // namespace quorvel
