#include "server/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvel {
namespace {

struct Pool {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::size_t idle = 0;     // threads waiting in wake
  std::size_t threads = 0;  // every thread of the pool, idle or busy
  std::size_t most = std::numeric_limits<std::size_t>::max();
  std::chrono::milliseconds idleLinger{30'000};  // how long an idle thread waits for work
};

// Never destroyed: detached workers may still wait on it while the process exits.
Pool& pool() {
  static Pool* const shared = new Pool;
  return *shared;
}

void workerLoop() {
  Pool& p = pool();
  std::unique_lock guard(p.lock);
  while (true) {
    ++p.idle;
    const bool haveTask = p.wake.wait_for(guard, p.idleLinger, [&] { return !p.tasks.empty(); });
    --p.idle;
    if (!haveTask) {
      --p.threads;
      return;
    }
    std::function<void()> task = std::move(p.tasks.front());
    p.tasks.pop_front();
    guard.unlock();
    task();
    task = nullptr;  // the task's captures go before the thread waits again
    guard.lock();
  }
}

}  // namespace

void limitPoolThreads(std::size_t most, std::chrono::milliseconds idleLinger) {
  Pool& p = pool();
  const std::lock_guard guard(p.lock);
  p.most = std::max<std::size_t>(1, most);
  p.idleLinger = idleLinger;
}

void submitTask(std::function<void()> task) {
  Pool& p = pool();
  bool grow = false;
  {
    std::lock_guard guard(p.lock);
    // Every waiting thread is already spoken for by a queued task: add one,
    // unless the pool is at its limit (the task then waits for a thread).
    grow = p.tasks.size() >= p.idle && p.threads < p.most;
    if (grow) ++p.threads;
    p.tasks.push_back(std::move(task));
    if (!grow) p.wake.notify_one();
  }
  if (!grow) return;
  // Started outside the lock, so a burst of submissions (the connection
  // intake handing over heads under load) is not held up by thread creation.
  try {
    std::thread(workerLoop).detach();
  } catch (const std::system_error&) {
    // No thread to be had: run queued work here, slower but never lost.
    std::unique_lock guard(p.lock);
    --p.threads;
    if (p.tasks.empty()) return;
    std::function<void()> queued = std::move(p.tasks.front());
    p.tasks.pop_front();
    guard.unlock();
    queued();
  }
}

}  // namespace quorvel
