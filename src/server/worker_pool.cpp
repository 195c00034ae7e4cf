#include "server/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvel {

struct WorkerPool::State {
  State(std::size_t most, std::chrono::milliseconds idleLinger)
      : most(std::max<std::size_t>(1, most)), idleLinger(idleLinger) {}

  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::size_t idle = 0;     // threads waiting in wake
  std::size_t threads = 0;  // every thread of the pool, idle or busy
  const std::size_t most;
  const std::chrono::milliseconds idleLinger;  // how long an idle thread waits for work
  bool closing = false;                        // the pool is gone: no thread waits for more work
};

// Each thread holds the state it works on: it may finish a task after its
// pool is gone (the last task of a server may be what lets the server go).
void WorkerPool::work(const std::shared_ptr<State>& state) {
  auto& p = *state;
  std::unique_lock guard(p.lock);
  while (true) {
    ++p.idle;
    const bool haveTask = p.wake.wait_for(guard, p.idleLinger, [&] {
      return !p.tasks.empty() || p.closing;
    }) && !p.tasks.empty();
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

WorkerPool::WorkerPool(std::size_t most, std::chrono::milliseconds idleLinger)
    : state_(std::make_shared<State>(most, idleLinger)) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard guard(state_->lock);
    state_->closing = true;
  }
  state_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  State& p = *state_;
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
    std::thread([state = state_] { work(state); }).detach();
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
