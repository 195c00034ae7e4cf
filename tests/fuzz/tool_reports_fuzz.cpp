// The readers of ffprobe's JSON: a tool may print anything (broken JSON, odd
// shapes, huge numbers); the readers answer without crashing, and the
// quality report is always a summary object or a fault without one.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "media/artwork.h"
#include "media/quality.h"
#include "media/tag_probe.h"
#include "media/tool_runner.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  parseProbeReport(output);
  reportHasAttachedPicture(output);
  const QualityReport quality = qualityFromReport(output);
  fuzz::require(
      quality.fault == QualityFault::none ? quality.summary.is_object() : quality.summary.is_null(),
      "a quality report whose summary does not match its fault");

  const nlohmann::json report = parseToolReport(output);
  if (const nlohmann::json* streams = streamList(report)) {
    for (const auto& stream : *streams) isAttachedPicture(stream);
  }
  if (report.is_object()) {
    for (const auto& [key, value] : report.items()) intValue(&value);
  }
  return 0;
}
