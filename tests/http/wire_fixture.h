#pragma once
// Socket pairs standing in for a connection, so the reader and the writers
// can be driven without a server.

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

// Reads everything the peer sends until it closes.
inline std::string drain(int fd) {
  std::string received;
  char buffer[65536];
  while (true) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

// What `writer` puts on a connection, byte for byte. The peer reads while the
// writer works, so large bodies never fill the socket buffer.
inline std::string captureOutput(const std::function<void(int fd)>& writer) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return "<socketpair failed>";
  std::string received;
  std::thread reader([&] { received = drain(pair[1]); });
  writer(pair[0]);
  close(pair[0]);
  reader.join();
  close(pair[1]);
  return received;
}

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
