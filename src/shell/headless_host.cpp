#include "shell/headless_host.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "shell/launch.h"

namespace quorvel {
namespace {

// Workers may be mid-answer: end at once rather than run static destructors
// under them. Nothing is saved on the way out.
[[noreturn]] void endServing(int) { _exit(0); }

}  // namespace

int runHeadless() {
  // Blocked before our own threads exist, so every worker inherits the mask
  // and the two signals normally reach only the sigwait below. Libraries
  // linked for the window may start a thread of their own while loading,
  // with nothing blocked; the handler makes a signal delivered there end the
  // process just as cleanly.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  struct sigaction ending {};
  ending.sa_handler = endServing;
  sigemptyset(&ending.sa_mask);
  sigaction(SIGINT, &ending, nullptr);
  sigaction(SIGTERM, &ending, nullptr);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

  const LaunchResult launched = launchServer();
  if (!launched.server) {
    std::fprintf(stderr, "%s\n", launched.refusal.c_str());
    return 1;
  }
  std::printf("http://127.0.0.1:%u/base.html\n", static_cast<unsigned>(launched.server->port()));
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&stopping, &received) != 0) {
  }
  endServing(received);
}

}  // namespace quorvel
