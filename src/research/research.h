#pragma once
// Music research: reads what is asked about (artist, track, album) and builds the answer.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

// The longest body a research request may have; a longer one is never read.
inline constexpr std::int64_t kLargestResearchBody = 12000;

enum class ResearchFault {
  none,
  tooLarge,     // the request is above its size limit
  nothingAsked  // no track, album or artist, or one of them too long
};

struct ResearchAnswer {
  ResearchFault fault = ResearchFault::nothingAsked;
  nlohmann::json answer;  // null on a fault
};

// The answer to a research request's JSON body.
[[nodiscard]] ResearchAnswer researchAnswer(std::string_view requestBody);

}  // namespace quorvel
