// Hostile requests: every way of climbing out of the music and page folders,
// links that point outside, heads of megabytes, and what is left afterwards.

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/wait.h>

#include <filesystem>

#include "faults/faults_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "the secret beside the folders";

class Security : public FaultTest {
 protected:
  void SetUp() override {
    // Files outside both folders, of types every route would serve.
    for (const char* name : {"secret.txt", "secret.mp3", "secret.png", "secret.html"}) {
      writeFile(site.dir / name, kSecret);
    }
    writeFile(site.music + "/Act/song.mp3", "music bytes");
    fakeTool("ffprobe", "printf '{}'");  // the paths are under test, not the tools
  }

  // What a raw request target gets; the secret never shows in it.
  HttpResponse expectRefused(const std::string& target) {
    const std::string raw =
        exchange(server->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                 std::chrono::seconds(30));
    EXPECT_EQ(raw.find(kSecret), std::string::npos) << target << " served a file outside";
    const HttpResponse response = parseResponse(raw);
    EXPECT_TRUE(raw.empty() || response.status >= 400) << target << "\n" << raw.substr(0, 300);
    return response;
  }
};

// Ways of saying "go up one folder", from plain to disguised.
const std::vector<std::string>& climbs() {
  static const std::vector<std::string> ways = {
      "..",
      "%2e%2e",
      "%2E%2E",
      ".%2e",
      "%252e%252e",
      "%25252e%25252e",
      "%c0%ae%c0%ae",        // overlong UTF-8 dots
      "%e0%80%ae%e0%80%ae",  // longer overlong dots
      "%ef%bc%8e%ef%bc%8e",  // full-width dots U+FF0E
      "%e2%80%a4%e2%80%a4",  // one-dot leaders U+2024
      "..%00",
      "%2e%2e%00",
      "...",
      "....",
  };
  return ways;
}

const std::vector<std::string>& separators() {
  static const std::vector<std::string> ways = {"/",   "%2f", "%2F",      "%252f", "\\",
                                                "%5c", "//",  "%ef%bc%8f" /* full-width solidus */};
  return ways;
}

TEST_F(Security, TraversalOutOfTheMusicFolderIsRefused) {
  startServer();
  for (const auto& up : climbs()) {
    for (const auto& slash : separators()) {
      const std::string path = up + slash + "secret";
      for (const std::string& climbed :
           {path, "Act" + slash + up + slash + path, slash + path,
            up + slash + up + slash + fs::path(site.dir.path()).filename().string() + slash +
                "secret"}) {
        for (const char* extension : {".mp3", ".txt", ".png"}) {
          const std::string value = climbed + extension;
          expectRefused("/api/simulation/media?path=" + value);
          expectRefused("/api/simulation/quality?path=" + value);
          expectRefused("/api/simulation/cover?path=" + value);
        }
      }
    }
  }
  // Absolute paths are read inside the library, never as themselves.
  expectRefused("/api/simulation/media?path=" + site.dir.path() + "/secret.mp3");
  expectRefused("/api/simulation/media?path=%2f" + site.dir.path().substr(1) + "%2fsecret.mp3");
  // The library's own track is still served.
  EXPECT_EQ(request(server->port(), "GET", "/api/simulation/media?path=Act%2Fsong.mp3").body,
            "music bytes");
  expectNothingLeaked();
}

TEST_F(Security, TraversalOutOfThePageFolderIsRefused) {
  startServer();
  for (const auto& up : climbs()) {
    for (const auto& slash : separators()) {
      for (const std::string& target :
           {"/" + up + slash + "secret", "/assets" + slash + up + slash + up + slash + "secret",
            slash + up + slash + "secret"}) {
        for (const char* extension : {".html", ".txt", ""}) expectRefused(target + extension);
      }
    }
  }
  expectNothingLeaked();
}

TEST_F(Security, LinksOutOfThePageFolderAreNotServed) {
  fs::create_symlink(site.dir / "secret.html", site.pages + "/linked.html");
  fs::create_symlink(site.dir / "secret.txt", site.pages + "/assets/linked.txt");
  fs::create_symlink(site.dir / "secret.html",
                     site.pages + "/extensionless.html");  // for /extensionless
  startServer();
  for (const char* target : {"/linked.html", "/linked", "/assets/linked.txt", "/extensionless"}) {
    const HttpResponse response = expectRefused(target);
    EXPECT_EQ(response.status, 404) << target;
  }
  expectNothingLeaked();
}

TEST_F(Security, LinksOutOfTheMusicFolderAreNotStreamed) {
  fs::create_symlink(site.dir / "secret.mp3", site.music + "/Act/linked.mp3");
  startServer();
  expectRefused("/api/simulation/media?path=Act%2Flinked.mp3");
  expectNothingLeaked();
}

TEST_F(Security, HeadsOfMegabytes) {
  startServer();
  // Past the 8,000,000-byte limit without an end: closed unanswered, and the
  // server holds none of it afterwards.
  {
    const int fd = connectTo(server->port());
    const timeval patience{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string head = "GET /base.html HTTP/1.1\r\nX-Filler: ";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string filler(1 << 20, 'a');
    for (int i = 0; i < 9; ++i) {
      if (send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) < 0) break;
    }
    char c;
    EXPECT_LE(recv(fd, &c, 1, 0), 0) << "an endless head was answered";
    close(fd);
  }
  // A head just under the limit is an ordinary request.
  const std::string big(7'900'000, 'b');
  const HttpResponse answered = request(server->port(), "GET", "/base.html", {"X-Filler: " + big});
  EXPECT_EQ(answered.status, 200);
  // Foreign hosts and origins hidden in a big head are still refused.
  const HttpResponse foreign = request(server->port(), "POST", "/api/audio/outputs",
                                       {"X-Filler: " + big, "Origin: http://evil.example"});
  EXPECT_EQ(foreign.status, 403);
  expectNothingLeaked();
}

TEST_F(Security, ForeignHostsAndOriginsInDisguise) {
  startServer();
  const std::string port = std::to_string(server->port());
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"Host: 127.0.0.1:" + port + "@evil.example"}, 403},
      {{"Host: localhost."}, 403},
      {{"Host: 127.0.0.1 evil.example"}, 403},
      {{"Host: 127.0.0.1", "Host: evil.example"}, 403},  // the later field wins
      {{"Host: 0x7f000001:" + port}, 403},
      {{"Host: 2130706433:" + port}, 403},
      {{"Origin: http://127.0.0.1:" + port + ".evil.example"}, 403},
      {{"Origin: http://localhost:" + port + "@evil.example"}, 403},
      {{"Origin: http://127.0.0.1:" + port + "/"}, 403},
      {{"Sec-Fetch-Site: cross-site", "Origin: http://127.0.0.1:" + port}, 403},
  };
  for (const auto& [headers, status] : cases) {
    const HttpResponse response = request(server->port(), "POST", "/api/audio/outputs", headers);
    EXPECT_EQ(response.status, status) << headers.back();
  }
  expectNothingLeaked();
}

// What another user of the machine gets for these bytes, sent from a socket
// made after switching to that user (in a forked child, so the test stays
// root); IPv6 reaches the server at its v4-mapped address.
std::string exchangeAsUser(uid_t user, std::uint16_t port, bool overIpv6,
                           const std::string& bytes) {
  int output[2];
  if (pipe(output) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(output[0]);
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
    int fd = -1;
    if (overIpv6) {
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(port);
      inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
      fd = socket(AF_INET6, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      fd = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    }
    const timeval patience{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) _exit(4);
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      if (write(output[1], buffer, static_cast<std::size_t>(n)) != n) _exit(5);
    }
    _exit(0);
  }
  close(output[1]);
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return received;
}

TEST_F(Security, AnotherUsersConnectionsAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a socket as another user";
  constexpr uid_t kNobody = 65534;
  startServer();
  const std::string drop =
      "POST /api/simulation/drop?name=song.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Length: 5000\r\n\r\n" +
      std::string(5000, 'd');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"GET /api/simulation/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"GET /api/simulation/media?path=Act%2Fsong.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       true},
      {drop, false},
  };
  for (const auto& [bytes, overIpv6] : cases) {
    const HttpResponse answer =
        parseResponse(exchangeAsUser(kNobody, server->port(), overIpv6, bytes));
    EXPECT_EQ(answer.status, 403) << bytes.substr(0, 60) << "\n" << answer.raw.substr(0, 300);
    EXPECT_EQ(answer.body, R"({"error":"This player belongs to another user."})");
  }
  std::error_code error;
  EXPECT_TRUE(fs::is_empty(site.supportFolder() + "/dropped", error)) << "another user's drop was stored";
  // The player's own user is served as before.
  const HttpResponse own = request(server->port(), "GET", "/api/simulation/media?path=Act%2Fsong.mp3");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.body, "music bytes");
  expectNothingLeaked();
  EXPECT_EQ(server->stop(), 0);
  const std::string log = server->standardError();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("user id 65534", at)) != std::string::npos; ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
}  // namespace quorvel::test
