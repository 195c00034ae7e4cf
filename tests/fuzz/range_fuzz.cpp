// File serving with an arbitrary Range value: whatever the value, the answer
// is one well-formed 200, 206 or 416 whose body is exactly the announced
// bytes of the file.
#include <sys/socket.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "http/file_serving.h"
#include "http/response_writer.h"

using namespace quorvel;

namespace {

// Every range check below is made against this size. The answer is written in full before anything
// reads it, so a file larger than the socket buffer would block the send.
constexpr std::size_t kFileSize = 1000;

// The letters repeat every 26 bytes (byte 27 is 'b' again), so a body cut at a slightly wrong
// offset differs. The same bytes are written to disk once and rebuilt for each input as the
// expected content.
std::string fileBytes() {
  std::string bytes;
  for (std::size_t i = 0; i < kFileSize; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

// The file is written on the first call only; later inputs reuse its path, and the scratch folder
// takes it away at exit.
const std::string& servedFile() {
  static const std::string path = [] {
    const std::string file = fuzz::scratchFolder() + "/song.mp3";
    const std::string bytes = fileBytes();
    FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return file;
  }();
  return path;
}

// Returns the value of one header, or an empty string when it is missing. The search starts from
// the line break before the name, so the status line cannot match; the 4 skips that break and the
// ": ". The value ends at the next line break, so the head must be passed with its last one.
std::string headerOf(const std::string& head, const std::string& name) {
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool head = provider.ConsumeBool();
  const bool absent = provider.ConsumeBool();
  const std::optional<std::string> range =
      absent ? std::nullopt : std::optional(provider.ConsumeRemainingBytesAsString());

  // The whole answer fits in the socket buffer (a head and at most the file).
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  const std::optional<Response> answer = fileResponse(servedFile(), range);
  const bool served = answer.has_value();
  if (answer) sendResponse(pair[1], *answer, head ? "HEAD" : "GET");
  // The read loop below runs until end of stream, which would not come while this end is still
  // open for writing.
  shutdown(pair[1], SHUT_WR);
  std::string wire;
  char buffer[4096];
  for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;) wire.append(buffer, n);
  close(pair[0]);
  close(pair[1]);

  fuzz::require(served, "a regular file was not served");
  const std::size_t end = wire.find("\r\n\r\n");
  fuzz::require(end != std::string::npos, "no complete head");
  // Two bytes past the match keep the line break that ends the last header, which headerOf looks
  // for.
  const std::string headText = wire.substr(0, end + 2);
  const std::string body = wire.substr(end + 4);
  // std::stoll throws on empty text, so an answer without this header stops the run too.
  const long long length = std::stoll(headerOf(headText, "Content-Length"));
  fuzz::require(static_cast<long long>(body.size()) == (head ? 0 : length),
                "body and length differ");

  const std::string file = fileBytes();
  if (fuzz::startsWith(wire, "HTTP/1.1 200 OK\r\n")) {
    fuzz::require(length == static_cast<long long>(kFileSize), "200 without the whole file");
    if (!head) fuzz::require(body == file, "200 with other bytes");
  } else if (fuzz::startsWith(wire, "HTTP/1.1 206 Partial Content\r\n")) {
    long long first = -1, last = -1, total = -1;
    fuzz::require(std::sscanf(headerOf(headText, "Content-Range").c_str(), "bytes %lld-%lld/%lld",
                              &first, &last, &total) == 3,
                  "206 without a readable Content-Range");
    // Both ends are inclusive, so "bytes 0-0/1000" must announce a length of 1.
    fuzz::require(0 <= first && first <= last && last < static_cast<long long>(kFileSize) &&
                      total == static_cast<long long>(kFileSize) && length == last - first + 1,
                  "206 with an impossible range");
    if (!head) fuzz::require(body == file.substr(first, length), "206 with other bytes");
  } else {
    fuzz::require(fuzz::startsWith(wire, "HTTP/1.1 416 Range Not Satisfiable\r\n") && length == 0,
                  "neither 200, 206 nor an empty 416");
  }
  return 0;
}
