#pragma once
// What a track's tags say beyond its names: where it sits on its album, its
// genre and its ReplayGain levels.

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/probe.h"

namespace quorvel {

struct TagDetails {
  std::optional<int> trackNumber;
  std::optional<int> trackTotal;
  std::optional<int> discNumber;
  std::optional<int> discTotal;
  std::string genre;  // empty when untagged
  // ReplayGain, in dB for the gains and as a linear sample peak (1.0 is full scale).
  std::optional<double> trackGain;
  std::optional<double> trackPeak;
  std::optional<double> albumGain;
  std::optional<double> albumPeak;
};

// Reads the numbers ("3", "3/12", "03 of 12"), the genre and the ReplayGain
// tags (also Opus's R128 gains, moved to ReplayGain's reference level).
// Values that do not read as what they stand for are left absent.
TagDetails tagDetailsOf(const Probe& probe);

// "3/12" as 3 and 12; "3" as 3 and no total; absent parts where nothing reads.
struct NumberAndTotal {
  std::optional<int> number;
  std::optional<int> total;
};
NumberAndTotal numberAndTotal(std::string_view text);

}  // namespace quorvel
