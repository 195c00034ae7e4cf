#include "shell/headless_host.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "shell/launch.h"

namespace quorvel {

int runHeadless() {
  // Blocked before any thread exists, so every worker inherits the mask and
  // the two signals reach only the sigwait below.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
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
  // Workers may be mid-answer: end at once rather than run static destructors
  // under them. Nothing is saved on the way out.
  _exit(0);
}

}  // namespace quorvel
