#pragma once
// Running one body over many indexes on every core the process may use.

#include <cstddef>
#include <functional>

namespace quorvel {

// The cores this process may run on (its affinity mask), at least one.
std::size_t usableCores();

// Runs body(i) for every i in [0, count) on up to one thread per core (the
// calling thread included) and returns when all have finished.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace quorvel
