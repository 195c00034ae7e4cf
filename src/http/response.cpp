/*
 * Builds HTTP/1.1 answers and writes them to a connection's descriptor. The JSON and text helpers
 * end in respond, which hands a head from headText and the body to one gathered write; sendHead
 * writes a head alone, with a length that the caller states. All bytes pass through writeAllOf,
 * which waits for room on a full non-blocking socket with waitUntilWritable. A stall or a failed
 * write ends the sending without a result for the caller; a stall also marks the watched
 * connection as abandoned.
 */
#include "http/response.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "http/connection_activity.h"
#include "names/text.h"

namespace quorvel {
namespace {

// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE even before start()
// has ignored it; a descriptor that is not a socket falls back to writev().
ssize_t writeSome(int fd, iovec* pieces, int count) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = static_cast<std::size_t>(count);
  // writev takes no flags, so sendmsg is needed to pass the list of pieces together with
  // MSG_NOSIGNAL.
  const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) return writev(fd, pieces, count);
  return n;
}

// Both pieces in one call, so a head and its body leave together instead of
// as a small segment of their own followed by the rest.
void writeAllOf(int fd, std::string_view first, std::string_view second) {
  ConnectionActivity* const activity = watchedConnection();
  if (activity != nullptr) activity->enter(ConnectionPhase::sending);
  iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                     {const_cast<char*>(second.data()), second.size()}};
  iovec* next = pieces;
  int count = 2;
  while (count > 0) {
    // An empty piece, such as the body of a HEAD answer, is dropped before the call. Writing it
    // alone would return 0, which the code below takes for a failure.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    const ssize_t n = writeSome(fd, next, count);
    if (n > 0) {
      if (activity != nullptr) activity->noteProgress();
      auto sent = static_cast<std::size_t>(n);
      // A write may stop anywhere in the two pieces. With a head of 100 bytes, a body of 50 and
      // 120 sent, the head is dropped, 20 remain in sent, and the body resumes at byte 20 with 30
      // left.
      while (count > 0 && sent >= next->iov_len) {
        sent -= next->iov_len;
        ++next;
        --count;
      }
      if (count > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + sent;
        next->iov_len -= sent;
      }
      continue;
    }
    // A zero-byte write sets no errno; retrying it on a stale value would spin.
    if (n < 0 && errno == EINTR) continue;
    // Each wait starts with the full limit, so a slow peer that keeps taking bytes is not given
    // up, however long the whole answer takes.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd)) continue;
    return;
  }
}

}  // namespace

bool waitUntilWritable(int fd) {
  const int limit = static_cast<int>(std::chrono::milliseconds(kSendStallLimit).count());
  while (true) {
    pollfd writable{fd, POLLOUT, 0};
    const int ready = poll(&writable, 1, limit);
    if (ready < 0 && errno == EINTR) continue;
    // poll also counts an error or a hang-up as ready; the next write then meets the failure and
    // ends the loop there.
    if (ready > 0) return true;
    if (ready == 0) {
      if (ConnectionActivity* activity = watchedConnection()) activity->abandoned = true;
    }
    return false;
  }
}

namespace {

std::string headText(int status, const HeaderList& headers, long long bodyLength) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) {
    // The length comes from bodyLength alone, so a Content-Length in the caller's list, in
    // whatever case, is left out instead of being sent twice.
    if (lowerCase(name) == "content-length") continue;
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

std::string reasonPhrase(int status) {
  static const std::map<int, std::string> phrases = {
      {200, "OK"},
      {206, "Partial Content"},
      {302, "Found"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
  };
  const auto found = phrases.find(status);
  return found == phrases.end() ? "Unknown" : found->second;
}

void writeAll(int fd, std::string_view bytes) { writeAllOf(fd, bytes, {}); }

void sendHead(int fd, int status, const HeaderList& headers, long long bodyLength) {
  writeAll(fd, headText(status, headers, bodyLength));
}

void respond(int fd, int status, std::string_view contentType, std::string_view body,
             std::string_view method) {
  // The length is that of the full body even for HEAD, where only the head is sent. The method
  // must be in upper case to match.
  const std::string head = headText(status, {{"Content-Type", std::string(contentType)}},
                                    static_cast<long long>(body.size()));
  writeAllOf(fd, head, method == "HEAD" ? std::string_view() : body);
}

std::string jsonBody(const nlohmann::json& dictionary) {
  try {
    // dump throws on a string that is not valid UTF-8.
    return dictionary.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::string jsonError(std::string_view message) {
  return jsonBody(nlohmann::json{{"error", std::string(message)}});
}

void respondJson(int fd, int status, const std::string& body, std::string_view method) {
  respond(fd, status, kJsonType, body, method);
}

void respondText(int fd, int status, std::string_view message, std::string_view method) {
  respond(fd, status, kTextType, message, method);
}

}  // namespace quorvel
