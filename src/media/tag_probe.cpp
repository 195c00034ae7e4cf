#include "media/tag_probe.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "catalogue/resource_shortage.h"
#include "media/tool_runner.h"
#include "names/pattern.h"
#include "names/tag_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

using nlohmann::json;

// Stream tags are asked for as well as the container's: Ogg and Opus files
// keep their tags on the audio stream. The disposition is asked for by field,
// since "stream=disposition" makes ffprobe print every stream as {}.
constexpr std::string_view kTagEntries = "format_tags:stream_tags:stream_disposition=attached_pic";

std::string tagKey(const std::string& key) {
  return replaceEvery(whitespacePattern(), lowerCase(key), "_");
}

// A tag value of a few kilobytes holds all any name needs; a longer one
// would only bloat the track list (and the pages showing it) many times over.
// Texts come cut from the report; a value of another kind is cut here.
std::string tagText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::string(cutAtCharacter(value.dump(), kLongestReportText));
}

// Adds the tags whose normalised key is not there yet: the first met wins.
void addMissingTags(const json& tags, std::map<std::string, std::string>& into) {
  for (const auto& [key, value] : tags.items()) into.try_emplace(tagKey(key), tagText(value));
}

// The tags of the first stream that has any and is not a picture: where the
// container has none (Ogg, Opus) the audio stream holds them.
const json* firstStreamTags(const json& report) {
  const json* streams = jsonMember(report, "streams");
  if (streams == nullptr || !streams->is_array()) return nullptr;
  for (const json& stream : *streams) {
    if (isAttachedPicture(stream)) continue;
    if (const json* tags = jsonObjectMember(stream, "tags")) return tags;
  }
  return nullptr;
}

}  // namespace

Probe parseProbeReport(std::string_view text) {
  const json report = parseToolReport(text);
  if (!report.is_object()) return {};

  Probe probe;
  if (const json* format = jsonObjectMember(report, "format")) {
    if (const json* tags = jsonObjectMember(*format, "tags")) addMissingTags(*tags, probe.tags);
  }
  if (const json* tags = firstStreamTags(report)) addMissingTags(*tags, probe.tags);
  if (const json* streams = streamList(report)) {
    for (const json& stream : *streams)
      probe.hasArtwork = probe.hasArtwork || isAttachedPicture(stream);
  }
  return probe;
}

Probe probeTags(const std::string& path, const MediaTools& tools,
                std::chrono::milliseconds toolLimit) {
  if (!isToolInput(path)) return {};
  const std::optional<std::string>& tool = tools.ffprobe;
  if (!tool) return {};
  // The result (with its turn, when its output is large) is kept while it is read.
  const Result<ToolResult> result = runToolWithStatus(*tool, reportArguments(kTagEntries, path),
                                                      *tools.turns, toolLimit, tools.waitingFor);
  if (!result) {
    Probe failed;
    failed.failed = true;
    failed.shortOfResources = isResourceShortage(result.failure().error);
    return failed;
  }
  return parseProbeReport(result->output);
}

}  // namespace quorvel

namespace quorvel {

std::string tagProbeIdentity(const MediaTools& tools) {
  const std::optional<std::string>& tool = tools.ffprobe;
  struct stat info {};
  if (!tool || stat(tool->c_str(), &info) != 0) return "none";
  return *tool + "\n" + std::to_string(info.st_size) + "\n" +
         std::to_string(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                        info.st_mtim.tv_nsec);
}

}  // namespace quorvel
