#pragma once

#include <string>
#include <string_view>

namespace quorvel {

struct QualityAnswer {
  int status = 404;
  std::string body;  // JSON
};

// Reads a quality report (ffprobe JSON) into the answer.
QualityAnswer qualityFromReport(std::string_view json);
QualityAnswer qualityPayload(const std::string& path);

}  // namespace quorvel
