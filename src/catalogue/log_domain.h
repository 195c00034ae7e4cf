#pragma once
// The name this module's log lines go under: the music folder's walk, scan and store.

#include "base/log.h"

namespace quorvel {

inline constexpr LogDomain kCatalogueLog{"catalogue"};

}  // namespace quorvel
