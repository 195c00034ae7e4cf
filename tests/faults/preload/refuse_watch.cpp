// Preloaded into the executable by the fault tests: adding a connected socket
// to an epoll set fails with ENOMEM, as when the kernel has no memory left
// for one more watch. The listener and the other descriptors are watched as
// ever.

#include <dlfcn.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" int epoll_ctl(int set, int operation, int fd, epoll_event* event) {
  using Control = int (*)(int, int, int, epoll_event*);
  static const Control next = reinterpret_cast<Control>(dlsym(RTLD_NEXT, "epoll_ctl"));
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (operation == EPOLL_CTL_ADD &&
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
    errno = ENOMEM;
    return -1;
  }
  return next(set, operation, fd, event);
}
