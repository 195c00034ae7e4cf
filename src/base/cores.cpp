#include "base/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace quorvel {

// The cores this process may run on: under an affinity limit (taskset, a
// container's cpuset) there are fewer than the machine has, and workers
// beyond them only queue behind each other for the same cores.
std::size_t usableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quorvel
