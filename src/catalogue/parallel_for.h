#pragma once
// Running one body over many indexes on every core the process may use
// (usableCores, base/cores.h).

#include <cstddef>
#include <functional>

namespace quorvel {

// External tool runs going at once per core. A run's thread leaves its core
// idle while the tool is started, while it waits for a file to come from the
// disk and while it exits and is reaped; a second run per core fills those gaps.
inline constexpr std::size_t kToolRunsPerCore = 2;

// Runs body(i) for every i in [0, count) on up to threadsPerCore threads per
// core (the calling thread included) and returns when all have finished.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t threadsPerCore = 1);

}  // namespace quorvel
