#pragma once
// The name this module's log lines go under: answers and their writing.

#include "base/log.h"

namespace quorvel {

inline constexpr LogDomain kHttpLog{"http"};

}  // namespace quorvel
