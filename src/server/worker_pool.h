#pragma once
// The shared pool of threads every connection and long task runs on.

#include <functional>

namespace quorvel {

// Runs tasks on a shared pool of threads that grows when every thread is busy
// and keeps idle threads for reuse, so a long task never delays another.
void submitTask(std::function<void()> task);

}  // namespace quorvel
