// Connections that go wrong: peers that vanish mid-answer, heads that never
// end, a thousand clients at once, a process out of descriptors.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "faults/faults_fixture.h"

namespace quorvel::test {
namespace {

constexpr std::size_t kBigFile = 8 * 1024 * 1024;

std::string getLine(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Sends the request and reads at least `atLeast` bytes of the answer.
int startReading(std::uint16_t port, const std::string& target, std::size_t atLeast) {
  const int fd = connectTo(port);
  const std::string text = getLine(target);
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::size_t received = 0;
  char buffer[4096];
  while (received < atLeast) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  return fd;
}

TEST_F(FaultTest, PeersThatResetOrLeaveMidStreamCostNothing) {
  writeFile(site.music + "/big.flac", patternBytes(kBigFile));
  writeFile(site.pages + "/assets/big.js", patternBytes(kBigFile));
  startServer();
  const std::vector<std::string> targets = {"/api/simulation/media?path=big.flac",
                                            "/assets/big.js"};
  for (int round = 0; round < 10; ++round) {
    for (const auto& target : targets) {
      resetConnection(startReading(server->port(), target, 100000));
      close(startReading(server->port(), target, 100000));  // an orderly end, unread rest
      // Gone before the answer begins.
      const int early = connectTo(server->port());
      const std::string text = getLine(target);
      send(early, text.data(), text.size(), MSG_NOSIGNAL);
      resetConnection(early);
    }
  }
  // A whole stream afterwards is still byte for byte the file.
  expectStreams("big.flac", "big.flac");
  expectNothingLeaked(true);
}

TEST_F(FaultTest, HalfAHeadIsGivenUpAtTheReceiveTimeOut) {
  extraEnvironment["QUORVEL_LIMITS"] = "head=2000";
  startServer();
  const int stalled = connectTo(server->port());
  const std::string half = "GET /base.html HTTP/1.1\r\nHost: 127.0";
  send(stalled, half.data(), half.size(), MSG_NOSIGNAL);
  // Others are served while it waits.
  expectServing();
  // The server gives up once the head limit (2 s here) has passed since
  // accept; the wait here is generous.
  std::string received;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd p{stalled, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char buffer[256];
    const ssize_t n = recv(stalled, buffer, sizeof buffer, 0);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    closed = n <= 0;
  }
  close(stalled);
  EXPECT_TRUE(closed) << "the server kept a stalled head open";
  EXPECT_EQ(received, "") << "a head that never ended was answered";
  expectNothingLeaked(true);
}

// Each tool run starts as a copy of the server that holds every descriptor
// until it execs, so a connection closed meanwhile is still open in the
// kernel: clients that leave mid-head beside a stream of tool runs must
// never leave the intake an event for a connection it has let go.
TEST_F(FaultTest, HeadsLeftHalfWhileToolsStartNeverUpsetTheIntake) {
  fakeTool("ffprobe", "printf '{}'");
  writeFile(site.music + "/song.mp3", "not really audio");
  startServer();
  std::atomic<bool> going{true};
  std::atomic<int> reports{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 6; ++i) {
    clients.emplace_back([&] {
      while (going) {
        if (request(server->port(), "GET", "/api/simulation/quality?path=song.mp3").status > 0) {
          ++reports;
        }
      }
    });
    clients.emplace_back([&, i] {
      const std::string half = "GET /base.html HTTP/1.1\r\nHost: 127.0";
      while (going) {
        const int fd = connectTo(server->port());
        if (fd < 0) continue;
        send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * i));
        if (i % 2 == 0) {
          resetConnection(fd);
        } else {
          close(fd);
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(8));
  going = false;
  for (auto& client : clients) client.join();
  std::ifstream stat("/proc/" + std::to_string(server->pid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  ASSERT_NE(line.substr(line.rfind(')') + 2, 1), "Z") << "the server died";
  EXPECT_GT(reports.load(), 0);
  expectServing();
  expectNothingLeaked();
}

// One client socket of the crowd, driven by poll from a single thread.
struct Client {
  int fd = -1;
  bool sent = false;
  bool done = false;
  std::string received;
  int error = 0;  // why it ended without an answer
};

TEST_F(FaultTest, AThousandConcurrentConnectionsAreAnsweredOrCleanlyRefused) {
  raiseDescriptorLimit();
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 1200)
    GTEST_SKIP() << "this process may hold only " << limit.rlim_cur << " descriptors";
  startServer();
  constexpr int kClients = 1000;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<Client> clients(kClients);
  for (auto& client : clients) {
    client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(client.fd, 0);
    if (connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      client.error = errno;
      client.done = true;
    }
  }
  const std::string text = getLine("/assets/app.js");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> watched;
    std::vector<Client*> owners;
    for (auto& client : clients) {
      if (client.done) continue;
      watched.push_back({client.fd, static_cast<short>(client.sent ? POLLIN : POLLOUT), 0});
      owners.push_back(&client);
    }
    if (watched.empty()) break;
    if (poll(watched.data(), watched.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      Client& client = *owners[i];
      if (watched[i].revents == 0) continue;
      if (!client.sent) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || send(client.fd, text.data(), text.size(), MSG_NOSIGNAL) !=
                              static_cast<ssize_t>(text.size())) {
          client.error = error != 0 ? error : errno;
          client.done = true;
        }
        client.sent = true;
        continue;
      }
      char buffer[8192];
      const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        client.received.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        client.error = n == 0 ? 0 : errno;
        client.done = true;
      }
    }
  }
  const std::string expected = readFile(site.pages + "/assets/app.js");
  int answered = 0;
  std::map<std::string, int> refusals;
  for (auto& client : clients) {
    close(client.fd);
    if (!client.done) {
      ++refusals["still waiting (hung)"];
    } else if (parseResponse(client.received).status == 200 &&
               parseResponse(client.received).body == expected) {
      ++answered;
    } else if (!client.received.empty()) {
      ++refusals["a broken answer"];
    } else if (client.error != 0 && client.error != ECONNREFUSED && client.error != ECONNRESET) {
      ++refusals[std::string("ended by ") + strerror(client.error)];
    }
  }
  // Clean refusals (connection refused, reset, closed unanswered) are fine;
  // a client left hanging or a garbled answer is not.
  EXPECT_EQ(refusals, (std::map<std::string, int>{}));
  EXPECT_GT(answered, 0);
  expectNothingLeaked(true);
}

TEST_F(FaultTest, RunningOutOfDescriptorsIsSurvived) {
  writeFile(site.music + "/song.mp3", patternBytes(100000));
  startServer();
  // Room for what the server holds at rest and a few connections only.
  rlimit old{};
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, nullptr, &old), 0) << strerror(errno);
  const rlimit tight{static_cast<rlim_t>(before.descriptors + 8), old.rlim_max};
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, &tight, nullptr), 0) << strerror(errno);
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(connectTo(server->port()));
  // Requests made while the server is out of descriptors: each is answered
  // once room comes back, or refused, never left hanging.
  std::vector<std::thread> waiting;
  std::vector<std::string> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    waiting.emplace_back([&, i] {
      answers[i] = exchange(server->port(),
                            getLine(i % 2 ? "/base.html" : "/api/simulation/media?path=song.mp3"),
                            std::chrono::seconds(120));
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (int fd : idle) close(fd);
  for (auto& thread : waiting) thread.join();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].empty()) continue;  // closed unanswered: the server had no room to read it
    // A whole answer (a refusal when no descriptor was left for the file),
    // never a head promising bytes that did not follow.
    const HttpResponse response = parseResponse(answers[i]);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()))
        << answers[i].substr(0, 200);
    if (response.status == 200) {
      EXPECT_TRUE(response.body ==
                  readFile(i % 2 ? site.pages + "/base.html" : site.music + "/song.mp3"));
    }
  }
  // Back to the old limit, the server serves as before.
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  expectStreams("song.mp3", "song.mp3");
  expectNothingLeaked();
}

TEST_F(FaultTest, RunningOutOfThreadsStillAnswersEveryRequest) {
  // The preload lets the server start a few threads and refuses the rest.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  extraEnvironment = {{"LD_PRELOAD", QUORVEL_REFUSE_THREADS_LIBRARY},
                      {"QUORVEL_THREAD_ALLOWANCE", "3"},
                      {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") +
                                           ":verify_asan_link_order=0"}};
  startServer();
  for (int i = 0; i < 5; ++i) {
    const HttpResponse page =
        parseResponse(exchange(server->port(), getLine("/base.html"), std::chrono::seconds(60)));
    EXPECT_EQ(page.status, 200) << "request " << i << " was left unanswered";
  }
  // Several at once: each is served in turn by the threads there are.
  std::vector<std::thread> clients;
  std::vector<int> statuses(4);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back([&, i] {
      statuses[i] = parseResponse(exchange(server->port(), getLine("/assets/app.js"),
                                           std::chrono::seconds(60)))
                        .status;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 200));
  expectNothingLeaked();
}

TEST_F(FaultTest, AConnectionThatCannotBeWatchedIsClosedAndSaidOnce) {
  // The preload refuses every connected socket the epoll set is given, so a
  // head that is not whole on arrival can never be read.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  auto environment = site.environment();
  environment["LD_PRELOAD"] = QUORVEL_REFUSE_WATCH_LIBRARY;
  environment["ASAN_OPTIONS"] =
      std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
  server = std::make_unique<HeadlessServer>(environment);
  ASSERT_TRUE(server->started()) << server->standardError();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(exchange(server->port(), "GET /base.html HTTP/1.1\r\nHost: 127.0",
                       std::chrono::seconds(20)),
              "");
  }
  const std::string said = server->standardError();
  const std::string line =
      "a new connection was closed: watching it failed: Cannot allocate memory\n";
  std::size_t lines = 0;
  for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << said;
}

}  // namespace
}  // namespace quorvel::test
