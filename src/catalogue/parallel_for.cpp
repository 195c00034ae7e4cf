#include "catalogue/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cores.h"

namespace quorvel {

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t threadsPerCore) {
  if (count == 0) return;
  const std::size_t width = usableCores() * std::max<std::size_t>(1, threadsPerCore);
  const std::size_t helpers = std::min(width, count) - 1;

  // Each index is claimed exactly once from the shared counter, so threads that
  // finish early simply take more.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
  };

  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace quorvel
