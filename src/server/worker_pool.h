#pragma once
// The shared pool of threads every connection and long task runs on.

#include <chrono>
#include <cstddef>
#include <functional>

namespace quorvel {

// Runs tasks on a shared pool of threads that grows when every thread is busy
// and keeps idle threads for reuse, so a long task never delays another.
// At its limit of threads a task waits for one to come free.
void submitTask(std::function<void()> task);
// The most threads the pool holds at once (unlimited until set), and how long
// an idle one waits for more work before it ends (30 s until set): the server
// sets them from its connection bound, one thread serving each connection, and
// from its limits.
void limitPoolThreads(std::size_t most, std::chrono::milliseconds idleLinger);

}  // namespace quorvel
