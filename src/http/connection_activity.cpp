#include "http/connection_activity.h"

#include <poll.h>

namespace quorvel {
namespace {

thread_local ConnectionActivity* watched = nullptr;

}  // namespace

bool ConnectionActivity::left() {
  pollfd peer{socket.fd, POLLRDHUP, 0};
  return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void watchConnection(ConnectionActivity* activity) {
  watched = activity;
  setWaitingClient(activity);
}

ConnectionActivity* watchedConnection() { return watched; }

}  // namespace quorvel
