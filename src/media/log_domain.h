#pragma once
// The name this module's log lines go under: the media tools' runs.

#include "base/log.h"

namespace quorvel {

inline constexpr LogDomain kMediaLog{"media"};

}  // namespace quorvel
