// Preloaded into the executable by the e2e tests: every IPv4 bind fails as
// if the address were taken, so the "no address" refusal can be reached on a
// machine where 127.0.0.1 always has free ports.

#include <sys/socket.h>
#include <cerrno>

extern "C" int bind(int, const sockaddr* address, socklen_t) {
  errno = address != nullptr && address->sa_family == AF_INET ? EADDRINUSE : EINVAL;
  return -1;
}
