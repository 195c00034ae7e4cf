#pragma once
// How many cores this process may use, for whatever sizes its work by them.

#include <cstddef>

namespace quorvel {

// The cores this process may run on (its affinity mask), at least one.
std::size_t usableCores();

}  // namespace quorvel
