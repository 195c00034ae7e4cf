// The intake's request reader (receiveHeadBytes and finishHead, then
// readAnnouncedBody as a worker reads the body): arbitrary bytes arrive on a
// connection in arbitrary pieces. What the reader makes of them must agree with the head parser, and
// no input may crash it, leak or make it wait once the peer has closed.
#include <sys/socket.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "http/request.h"
#include "support/blocking_reader.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t pieceSize = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::string bytes = provider.ConsumeRemainingBytesAsString();

  // A packet socket keeps the piece boundaries, so the reader sees the bytes
  // in exactly these reads; non-blocking sends keep a long input from
  // waiting on the reader (what does not fit is simply never sent).
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return 0;
  std::string sent;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    const std::string piece = bytes.substr(at, pieceSize);
    if (send(pair[1], piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
        static_cast<ssize_t>(piece.size())) {
      break;
    }
    sent += piece;
  }
  shutdown(pair[1], SHUT_WR);
  const auto request = test::readRequest(pair[0]);
  close(pair[0]);
  close(pair[1]);

  const std::size_t end = sent.find("\r\n\r\n");
  const auto expected =
      end == std::string::npos ? std::nullopt : parseRequestHead(sent.substr(0, end));
  fuzz::require(request.has_value() == expected.has_value(),
                "reader and parser disagree on a head");
  if (!request) return 0;
  fuzz::require(request->method == expected->method && request->path == expected->path &&
                    request->query == expected->query && request->headers == expected->headers,
                "reader and parser disagree on the fields");
  // What the body must be: the rest of the read that ended the head, then
  // further reads while fewer bytes than announced are held. A packet read
  // asking for fewer bytes than the packet holds drops the packet's rest.
  std::size_t at = std::min((end + 4 + pieceSize - 1) / pieceSize * pieceSize, sent.size());
  std::string body = sent.substr(end + 4, at - (end + 4));
  if (!bodyTooLarge(*request)) {
    const auto announced = static_cast<std::size_t>(announcedLength(*request));
    while (body.size() < announced && at < sent.size()) {
      const std::size_t packet = std::min(pieceSize, sent.size() - at);
      body += sent.substr(at, std::min({packet, kBodyReadSize, announced - body.size()}));
      at += packet;
    }
  }
  const auto announced = static_cast<std::size_t>(announcedLength(*request));
  if (body.size() > announced) body.resize(announced);
  fuzz::require(request->body == body, "the body is not the bytes the reader was sent");
  fuzz::require(announcedLength(*request) >= 0, "a negative announced length");

  for (const auto& [name, value] : request->headers.entries()) {
    fuzz::require(headerValue(*request, name) == value, "a header cannot be found by its name");
  }
  return 0;
}
