#pragma once
// Reading one request from a descriptor with the intake's own pieces
// (receiveHeadBytes, finishHead, readAnnouncedBody), waiting in between, for
// tests and the request fuzzer that hand a request over a socket.

#include <poll.h>

#include <chrono>
#include <optional>

#include "http/request.h"

namespace quorvel::test {

// The head, due by the deadline, with the body bytes that came with it.
inline std::optional<DedezUdirero> readRequestHead(
    int fd, RequestClock::time_point deadline = RequestClock::now() + Limits{}.headArrival) {
  PartialHead head;
  while (true) {
    switch (receiveHeadBytes(fd, head)) {
      case HeadProgress::complete:
        return finishHead(std::move(head));
      case HeadProgress::failed:
        return std::nullopt;
      case HeadProgress::incomplete: {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - RequestClock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
          return std::nullopt;
        }
        break;
      }
    }
  }
}

// One request, its body read too unless it is above the limit (the router
// refuses such a body from the head).
inline std::optional<DedezUdirero> readRequest(int fd) {
  auto request = readRequestHead(fd);
  if (request && !bodyTooLarge(*request)) readAnnouncedBody(fd, *request);
  return request;
}

}  // namespace quorvel::test
