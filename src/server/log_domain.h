#pragma once
// The name this module's log lines go under: the server's connections and track lists.

#include "base/log.h"

namespace quorvel {

inline constexpr LogDomain kServerLog{"server"};

}  // namespace quorvel
