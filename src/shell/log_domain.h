#pragma once
// The names the host's log lines go under: its launch and state files, and
// what the window hears of playback.

#include "base/log.h"

namespace quorvel {

inline constexpr LogDomain kLaunchLog{"launch"};
inline constexpr LogDomain kPlaybackLog{"playback"};

}  // namespace quorvel
