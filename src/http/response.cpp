#include "http/response.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "names/text.h"

namespace quorvel {
namespace {

// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE even before start()
// has ignored it; a descriptor that is not a socket falls back to write().
ssize_t writeSome(int fd, const char* bytes, std::size_t size) {
  const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) return write(fd, bytes, size);
  return n;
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
  };
  const auto found = phrases.find(status);
  return found == phrases.end() ? "Unknown" : found->second;
}

void writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = writeSome(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    // A zero-byte write sets no errno; retrying it on a stale value would spin.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return;
  }
}

void sendHead(int fd, int status, const HeaderList& headers, long long bodyLength) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) {
    if (lowerCase(name) == "content-length") continue;
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  head += "Connection: close\r\n\r\n";
  writeAll(fd, head);
}

void respond(int fd, int status, std::string_view contentType, std::string_view body,
             std::string_view method) {
  sendHead(fd, status, {{"Content-Type", std::string(contentType)}},
           static_cast<long long>(body.size()));
  if (method == "HEAD") return;
  writeAll(fd, body);
}

std::string jsonBody(const nlohmann::json& dictionary) {
  try {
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
