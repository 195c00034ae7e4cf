/*
 * Polls the socket without waiting or reading, to tell whether its peer has left.
 */
#include "http/connection_activity.h"

#include <poll.h>

namespace quorvel {
bool ConnectionActivity::left() {
  pollfd peer{socket.fd, POLLRDHUP, 0};
  // POLLHUP and POLLERR are reported without being asked for.
  return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace quorvel
