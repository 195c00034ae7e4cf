#pragma once
// The pool of threads a server's connections and long tasks run on.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quorvel {

// Runs tasks on threads that grow in number when every thread is busy and
// are kept idle for reuse, so a long task never delays another. At `most`
// threads a task waits for one to come free; an idle thread ends after
// `idleLinger` without work. Made and owned by its server, which sizes it
// from its connection bound (one thread serving each connection) and its limits.
class WorkerPool {
 public:
  WorkerPool(std::size_t most, std::chrono::milliseconds idleLinger);
  // Idle threads end at once; a task already handed over still runs, on a
  // thread that ends after it (the threads keep what they share alive).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  const std::shared_ptr<State> state_;
};

}  // namespace quorvel
