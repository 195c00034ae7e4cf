#pragma once

#include <cstddef>
#include <functional>

namespace quorvel {

enum class WorkPriority {
  normal,
  // Work nobody waits on second by second, like a library scan: it runs on
  // threads of its own at a lower priority, which the programs they start
  // inherit, so answers to the player (pages, music) never queue behind it.
  background,
};

// Runs body(i) for every i in [0, count) on up to one thread per core and
// returns when all have finished. Normal work takes the calling thread as one
// of them; background work leaves it waiting, since a thread's priority once
// lowered cannot be raised again, unless no other thread can be had.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 WorkPriority priority = WorkPriority::normal);

}  // namespace quorvel
