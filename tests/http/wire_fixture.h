#pragma once
// A packet socket pair standing in for a connection, so the reader can be
// fed one read at a time (the writers use test::writtenBy).

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

// Hands `reader` a connection on which the pieces arrive one read at a time
// (a packet socket keeps the boundaries; keep each piece within 16384
// bytes), followed by the peer closing. The
// peer keeps the connection open until the reader is done when `holdOpen`.
template <typename Result>
Result feedPieces(const std::vector<std::string>& pieces,
                  const std::function<Result(int fd)>& reader, bool holdOpen = false) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
  if (holdOpen) {
    // A reader that wrongly waits for more fails the test instead of hanging it.
    timeval limit{10, 0};
    setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  std::thread feeder([&] {
    for (const auto& piece : pieces) {
      if (send(pair[1], piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    }
    if (!holdOpen) shutdown(pair[1], SHUT_WR);
  });
  Result result = reader(pair[0]);
  close(pair[0]);  // a feeder still blocked in send gets EPIPE and ends
  feeder.join();
  close(pair[1]);
  return result;
}

}  // namespace quorvel::test
