#pragma once
// The name dropped files' log lines go under, wherever they are handled.

#include "base/log.h"

namespace quorvel {

inline constexpr LogDomain kDropsLog{"drops"};

}  // namespace quorvel
