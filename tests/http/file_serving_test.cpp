/*
 * Checks file serving byte for byte: fileResponse turns a path and an optional Range value into a
 * response, sendResponse writes it, and what arrives is compared with a complete expected head and
 * a slice of a known pattern. The parameterised tests go through both calls, while the later ones
 * build a response around fileRange themselves, to ask for spans past the file's end or to use a
 * real TCP connection. The SIGPIPE setting selects the copy method and belongs to the whole
 * process, so the tests that change it restore the default.
 */
#include "http/file_serving.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "http/response_writer.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using test::writtenBy;

// The i / 251 term keeps the pattern from simply repeating every 256 bytes: byte 0 is 0, but byte
// 256 is (1792 + 1) % 256 = 1. A piece sent from the wrong offset therefore shows up, even when it
// is off by a round block size.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// Fits 200 and 206 only, since any status but 200 is worded as Partial Content. Whole strings are
// compared, so the order of the headers is part of what the tests fix; an empty contentRange
// leaves that line out.
std::string okHead(int status, const std::string& type, long long length,
                   const std::string& contentRange = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) +
                     (status == 200 ? " OK" : " Partial Content") + "\r\nContent-Type: " + type +
                     "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n";
  if (!contentRange.empty()) head += "Content-Range: " + contentRange + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// A refusal carries neither Accept-Ranges, Cache-Control nor Content-Range, so adding one to the
// server's 416 means changing this too.
std::string refusalHead(const std::string& type) {
  return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Type: " + type +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Every case runs twice: once with the kernel copy (SIGPIPE ignored, as in
// the running server) and once with the read-and-write loop.
class ServeFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { signal(SIGPIPE, GetParam() ? SIG_IGN : SIG_DFL); }
  void TearDown() override { signal(SIGPIPE, SIG_DFL); }

  // Returns everything written for one request. When fileResponse gives no response nothing is
  // sent, so the text is empty and result, if asked for, becomes false.
  std::string served(const std::string& path, std::optional<std::string> range,
                     const std::string& method = "GET", bool* result = nullptr) {
    bool ok = false;
    std::string out = writtenBy([&](int fd) {
      const std::optional<Response> response = fileResponse(path, range);
      ok = response.has_value();
      if (response) sendResponse(fd, *response, method);
    });
    if (result) *result = ok;
    return out;
  }

  test::TempDir dir;
};

TEST_P(ServeFileTest, RangeTable) {
  const std::string song = dir / "song.mp3";
  const std::string bytes = patterned(1000);
  test::writeFile(song, bytes);
  const std::string mp3 = "audio/mpeg";
  struct Case {
    std::optional<std::string> range;
    std::string expected;
  };
  // Both ends of a range are inclusive, so 100-199 is 100 bytes. An end past the file is cut to
  // 999, which leaves 100 bytes of 900-2000. A start at the file's size or after the asked end is
  // refused, while a value of another form (a list, a capital, a space) is ignored and the whole
  // file is sent.
  const std::vector<Case> cases = {
      {std::nullopt, okHead(200, mp3, 1000) + bytes},
      {"bytes=0-", okHead(206, mp3, 1000, "bytes 0-999/1000") + bytes},
      {"bytes=100-199", okHead(206, mp3, 100, "bytes 100-199/1000") + bytes.substr(100, 100)},
      {"bytes=900-2000", okHead(206, mp3, 100, "bytes 900-999/1000") + bytes.substr(900)},
      {"bytes=-500", okHead(206, mp3, 501, "bytes 0-500/1000") + bytes.substr(0, 501)},
      {"bytes=-", okHead(206, mp3, 1000, "bytes 0-999/1000") + bytes},
      {"bytes=999-999", okHead(206, mp3, 1, "bytes 999-999/1000") + bytes.substr(999)},
      {"bytes=1000-", refusalHead(mp3)},
      {"bytes=500-100", refusalHead(mp3)},
      {"bytes=0-1,5-6", okHead(200, mp3, 1000) + bytes},
      {"Bytes=0-", okHead(200, mp3, 1000) + bytes},
      {"bytes= 0-10", okHead(200, mp3, 1000) + bytes},
      {"bytes=0-10 ", okHead(200, mp3, 1000) + bytes},
      {"", okHead(200, mp3, 1000) + bytes},
      // Too many digits to convert: the defaults (0 and the end) apply.
      {"bytes=99999999999999999999-", okHead(206, mp3, 1000, "bytes 0-999/1000") + bytes},
      {"bytes=10-99999999999999999999",
       okHead(206, mp3, 990, "bytes 10-999/1000") + bytes.substr(10)},
  };
  for (const auto& c : cases) {
    const std::string label = c.range.value_or("<none>");
    bool result = false;
    EXPECT_EQ(served(song, c.range, "GET", &result), c.expected) << label;
    // A 416 is an answer as well, so this holds for the refused rows too.
    EXPECT_TRUE(result) << label;
    // HEAD: the same head, no body.
    const std::string head = c.expected.substr(0, c.expected.find("\r\n\r\n") + 4);
    EXPECT_EQ(served(song, c.range, "HEAD"), head) << "HEAD " << label;
  }
}

// The size makes the copy go round several times and end on a partial piece. The ranged part is
// 200000 - 70000 + 1 = 130001 bytes and needs a file longer than 200000, so kStreamPieceSize must
// not drop below 62552.
TEST_P(ServeFileTest, LargeFileGoesOutInPiecesUnchanged) {
  const std::string path = dir / "big.flac";
  const std::string bytes = patterned(3 * kStreamPieceSize + 12345);
  test::writeFile(path, bytes);
  EXPECT_EQ(served(path, std::nullopt), okHead(200, "audio/flac", bytes.size()) + bytes);
  const std::string part = served(path, "bytes=70000-200000");
  EXPECT_EQ(part, okHead(206, "audio/flac", 130001,
                         "bytes 70000-200000/" + std::to_string(bytes.size())) +
                      bytes.substr(70000, 130001));
}

// An empty file has no byte 0, so even "bytes=0-" is refused, while a request without a range gets
// an ordinary 200 of length 0.
TEST_P(ServeFileTest, EmptyFile) {
  const std::string path = dir / "empty.txt";
  test::writeFile(path, "");
  EXPECT_EQ(served(path, std::nullopt), okHead(200, "text/plain; charset=utf-8", 0));
  EXPECT_EQ(served(path, "bytes=0-"), refusalHead("text/plain; charset=utf-8"));
}

// The link is refused although it leads to a regular file, so links must not be followed when the
// file is checked. /dev/null covers something that can be opened and read but is a device.
TEST_P(ServeFileTest, NothingIsWrittenForWhatIsNotARegularFile) {
  test::writeFile(dir / "real.mp3", "abc");
  std::filesystem::create_directory(dir / "folder.mp3");
  std::filesystem::create_symlink(dir / "real.mp3", dir / "link.mp3");
  for (const std::string name : {"folder.mp3", "link.mp3", "missing.mp3"}) {
    bool result = true;
    EXPECT_EQ(served(dir / name, std::nullopt, "GET", &result), "") << name;
    EXPECT_FALSE(result) << name;
  }
  bool result = true;
  EXPECT_EQ(served("/dev/null", std::nullopt, "GET", &result), "");
  EXPECT_FALSE(result);
}

INSTANTIATE_TEST_SUITE_P(CopyPaths, ServeFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kernel" : "ReadWrite"; });

// A file range is sent from the asked offset (a negative one counts as the
// start) and stops where the file ends, whatever the head announced.
TEST(SendResponse, AFileRangeCopiesTheAskedSpanAndStopsAtTheEnd) {
  test::TempDir dir;
  const std::string path = dir / "a.bin";
  const std::string bytes = patterned(5000);
  test::writeFile(path, bytes);
  // Opens the file anew for each call, because the descriptor is handed over to the response, and
  // cuts off the head so that only body bytes are compared.
  const auto bodySent = [&](std::int64_t start, std::int64_t length) {
    const Response response{
        200, {}, fileRange(Descriptor(open(path.c_str(), O_RDONLY)), start, length)};
    const std::string wire = writtenBy([&](int fd) { sendResponse(fd, response, "GET"); });
    return wire.substr(wire.find("\r\n\r\n") + 4);
  };
  for (bool kernel : {false, true}) {
    signal(SIGPIPE, kernel ? SIG_IGN : SIG_DFL);
    // Only 1000 bytes remain after offset 4000, so the copy has to end there instead of waiting
    // for the other 4000.
    EXPECT_EQ(bodySent(4000, 5000), bytes.substr(4000));
    EXPECT_EQ(bodySent(-5, 3), bytes.substr(0, 3));
    EXPECT_EQ(bodySent(0, 0), "");
  }
  signal(SIGPIPE, SIG_DFL);
}

// On a real TCP connection the head and body are held together while they
// are written; the socket must be let go afterwards, or whatever the server
// writes next would wait on the kernel's corking timer.
TEST(SendHeadAndFile, ArrivesWholeOverTcpAndLeavesTheSocketUncorked) {
  test::TempDir dir;
  const std::string path = dir / "a.bin";
  const std::string bytes = patterned(300000);
  test::writeFile(path, bytes);
  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The port was left at 0, so the kernel picked a free one; it is read back here for the client.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The connection completes in the listen queue, which lets one thread connect first and accept
  // afterwards.
  const int client = test::connectTo(ntohs(address.sin_port));
  ASSERT_GE(client, 0);
  const int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);

  std::string received;
  // The body may exceed what the socket buffers hold, so without a reader running alongside,
  // sendResponse could block for good. The main thread looks at received only after the join.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = recv(client, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
  });
  const Response response{
      206,
      {{"Content-Type", "audio/mpeg"}},
      fileRange(Descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)), 1000, 200000)};
  sendResponse(server, response, "GET");
  // Starting from -1 makes a failed getsockopt fail the check as well. The option has to be read
  // before the socket is closed.
  int corked = -1;
  socklen_t size = sizeof corked;
  getsockopt(server, IPPROTO_TCP, TCP_CORK, &corked, &size);
  EXPECT_EQ(corked, 0);
  // Closing is what ends the reader's recv loop, so it must come before the join.
  close(server);
  reader.join();
  close(client);
  close(listener);
  signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(received,
            "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: 200000\r\n"
            "Connection: close\r\n\r\n" +
                bytes.substr(1000, 200000));
}

// The extension is matched whatever its case, and a dot in a folder name does not count, so
// "dir.mp3/file" gets the fallback. A type added to the table changes the expected count.
TEST(ContentTypes, TableAndFallback) {
  EXPECT_EQ(staticContentTypes().size(), 24u);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/x/SONG.MP3", "audio/mpeg"},
      {"a.opus", "audio/ogg"},
      {"a.woff2", "font/woff2"},
      {"base.html", "text/html; charset=utf-8"},
      {"a.aif", "audio/aiff"},
      {"a.ico", "image/x-icon"},
      {"a.exe", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
      {"dir.mp3/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
  EXPECT_NE(rangePattern(), nullptr);
}

}  // namespace
}  // namespace quorvel
