// Preloaded into the executable by the fault tests: once the process has
// started QUORVEL_THREAD_ALLOWANCE threads, every further pthread_create
// fails with EAGAIN, as when the system has no thread left to give.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  static const long allowance = [] {
    const char* text = std::getenv("QUORVEL_THREAD_ALLOWANCE");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  static std::atomic<long> started{0};
  if (started.fetch_add(1) >= allowance) return EAGAIN;
  return next(thread, attributes, start, argument);
}
