// Local clients that mean harm: bodies framed to smuggle bytes in, clients
// that trickle or never read, a crowd at a small descriptor limit, heads of
// many tiny fields, a scan met by many requests or by a shortage, FIFOs and
// devices named like tracks, a server killed mid-drop, and pages of another
// port or from the music folder reaching for the library.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "faults/faults_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sends the whole string over as many partial writes as the socket needs. It reports nothing back,
// because callers judge the server by its answer.
void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it, SIGPIPE
    // would end the test program.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Everything the server sends until it closes (or the limit passes).
std::string readToEnd(int fd, std::chrono::seconds limit) {
  std::string received;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Waiting in slices of 200 ms keeps the deadline in force against a silent peer, where a plain
    // recv would block past it.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly end and a negative result is an error such as a reset; either way, what
    // arrived before it is still returned.
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

// Parsing runs with exceptions off, so a body that is not JSON comes back as a discarded value. It
// is then returned in angle brackets, which makes a failed comparison show what the server really
// sent. A JSON object without an "error" member gives an empty string.
std::string errorOf(const HttpResponse& response) {
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  return body.is_object() ? body.value("error", "") : "<" + response.body + ">";
}

class HostileClients : public FaultTest {
 protected:
  std::string dropFolder() const { return site.supportFolder() + "/dropped"; }

  // The contents of every file in the drop folder.
  std::vector<std::string> storedContents() const {
    std::vector<std::string> contents;
    std::error_code ec;
    // With the error code, a folder that does not exist yet reads as empty instead of throwing.
    // Hidden names are listed too, so an empty result also rules out a leftover ".incoming-" file.
    // The order is unspecified, which is harmless while tests expect at most one file.
    for (const auto& entry : fs::directory_iterator(dropFolder(), ec)) {
      contents.push_back(readFile(entry.path()));
    }
    return contents;
  }

  // Lets cases that share one server each be judged by their own files only.
  void emptyDropFolder() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dropFolder(), ec)) fs::remove(entry.path());
  }

  // A fake ffprobe that notes each run in a file and prints a title.
  void countingProbe(const std::string& extra = "") {
    // Only the tag probes count: the durations are probed after the list.
    fakeTool("ffprobe", "case \"$*\" in *format_tags*) echo run >> '" + site.dir / "runs" +
                            "';; esac\n" + extra +
                            "printf '{\"format\":{\"tags\":{\"title\":\"Tagged\"}}}'");
  }
  int probeRuns() const {
    const std::string runs = fs::exists(site.dir / "runs") ? readFile(site.dir / "runs") : "";
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
};

TEST_F(HostileClients, BodiesAreExactlyWhatWasAnnouncedOrRefused) {
  startServer();
  // Stops short of the blank line that ends a head, so that each case can add its own framing
  // fields.
  const std::string drop = "POST /api/simulation/drop?name=a.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::string error;                // for a refusal
    std::vector<std::string> stored;  // the drop folder's contents afterwards
  };
  // Only the announced bytes may reach the disk: with a length of 4 and a thousand x's sent,
  // "xxxx" is stored and the other 996 bytes are not. Likewise "abcd" must not gain the GET that
  // follows it. Lengths of 4 and 5 contradict each other and are refused, while 3 given twice is
  // accepted.
  const std::vector<Case> cases = {
      {"chunked",
       drop + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       501,
       "Chunked uploads are not supported.",
       {}},
      {"a length and chunked",
       drop + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       501,
       "Chunked uploads are not supported.",
       {}},
      {"two lengths that differ",
       drop + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nhello",
       400,
       "Bad request.",
       {}},
      {"more bytes than announced",
       drop + "Content-Length: 4\r\n\r\n" + std::string(1000, 'x'),
       200,
       "",
       {"xxxx"}},
      {"a pipelined request after the body",
       drop + "Content-Length: 4\r\n\r\nabcdGET /base.html HTTP/1.1\r\n\r\n",
       200,
       "",
       {"abcd"}},
      {"the same length twice",
       drop + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
       200,
       "",
       {"abc"}},
  };
  for (const auto& c : cases) {
    emptyDropFolder();
    const HttpResponse answer = parseResponse(exchange(server->port(), c.bytes));
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.raw.substr(0, 200);
    if (!c.error.empty()) {
      EXPECT_EQ(errorOf(answer), c.error) << c.name;
    }
    EXPECT_EQ(storedContents(), c.stored) << c.name;
  }
  // Refused before the drop handler sees them, and logged like every drop not stored.
  const std::string said = server->standardError();
  for (const char* why : {"it was sent with a transfer coding", "its announced lengths disagree"}) {
    // The newline at the end pins the reason as the last thing on its log line, so extra text
    // after it would fail the search.
    EXPECT_NE(said.find(std::string("quorvel: warn [drops] the drop \"a.mp3\" was not stored: ") +
                        why + "\n"),
              std::string::npos)
        << said;
  }
}

TEST_F(HostileClients, BodiesOverWhatARouteTakesAreAnsweredFromTheHead) {
  startServer();
  // None of these bodies is ever sent: the answer must come from the head alone.
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  // 12001 is one past a limit of 12000, which checks the exact boundary, while 536870912 (512 MiB)
  // is far beyond it. The two GET routes answer 200 although a length is announced.
  const std::vector<Case> cases = {
      {"research far over its limit",
       "POST /api/radio-wiki/search HTTP/1.1\r\nContent-Length: 536870912\r\n\r\n", 413},
      {"research one byte over",
       "POST /api/radio-wiki/search HTTP/1.1\r\nContent-Length: 12001\r\n\r\n", 413},
      {"a route that takes no body",
       "GET /api/audio/outputs HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", 200},
      {"a page", "GET /base.html HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    const int fd = connectTo(server->port());
    sendAll(fd, c.head);
    // The socket stays open with the body still owed, so a server that waited for it would send
    // nothing in these 20 seconds and the status check would fail.
    const HttpResponse answer = parseResponse(readToEnd(fd, std::chrono::seconds(20)));
    close(fd);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.raw.substr(0, 200);
  }
}

TEST_F(HostileClients, TricklingAndStalledClientsAreClosedAtTheirDeadlines) {
  writeFile(site.music + "/long.flac", patternBytes(32 * 1024 * 1024));
  // The limits given, in place of the real 30 s head, 30 s body and 60 s send ones.
  constexpr auto kHead = std::chrono::seconds(3);
  constexpr auto kSend = std::chrono::seconds(6);
  extraEnvironment["QUORVEL_LIMITS"] = "head=3000,body=3000,send=6000";
  startServer();
  // A head that keeps trickling, a byte every fifth of a second.
  const int drip = connectTo(server->port());
  sendAll(drip, "GET /base.html HTTP/1.1\r\nX-Drip: ");
  // A drop that stops after its first kilobyte.
  const int stalled = connectTo(server->port());
  sendAll(stalled,
          "POST /api/simulation/drop?name=s.mp3 HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" +
              std::string(1000, 's'));
  // A stream that is never read.
  const int idle = connectTo(server->port());
  const int small = 4096;
  setsockopt(idle, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sendAll(idle, "GET /api/simulation/media?path=long.flac HTTP/1.1\r\n\r\n");

  const auto started = Clock::now();
  std::string dripAnswer;
  std::optional<Clock::duration> dripEnded, idleEnded;
  while (Clock::now() - started < std::chrono::seconds(150) && (!dripEnded || !idleEnded)) {
    if (!dripEnded) {
      sendAll(drip, "a");
      pollfd p{drip, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char buffer[256];
        const ssize_t n = recv(drip, buffer, sizeof buffer, 0);
        if (n > 0) dripAnswer.append(buffer, static_cast<std::size_t>(n));
        if (n <= 0) dripEnded = Clock::now() - started;
      }
    }
    if (!idleEnded) {
      tcp_info info{};
      socklen_t length = sizeof info;
      getsockopt(idle, IPPROTO_TCP, TCP_INFO, &info, &length);
      if (info.tcpi_state != TCP_ESTABLISHED) idleEnded = Clock::now() - started;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(dripEnded.has_value()) << "a trickling head is served for good";
  EXPECT_EQ(dripAnswer, "");
  // The head limit from accept, however often a byte came.
  EXPECT_GE(*dripEnded, kHead - std::chrono::milliseconds(500));
  EXPECT_LE(*dripEnded, kHead * 3);
  ASSERT_TRUE(idleEnded.has_value()) << "a stream never read is held for good";
  EXPECT_GE(*idleEnded, kSend - std::chrono::milliseconds(500));

  // The stalled drop was given up and stored nothing.
  const std::string stalledAnswer = readToEnd(stalled, std::chrono::seconds(60));
  EXPECT_EQ(parseResponse(stalledAnswer).status, 400) << stalledAnswer.substr(0, 200);
  EXPECT_TRUE(storedContents().empty());
  close(drip);
  close(stalled);
  close(idle);
  expectNothingLeaked();
}

TEST_F(HostileClients, ACrowdAtASmallDescriptorLimitLeavesRoomForNewRequests) {
  // The test program holds up to 300 sockets of its own and must not run out before the server
  // does.
  raiseDescriptorLimit();
  writeFile(site.music + "/long.flac", patternBytes(16 * 1024 * 1024));
  // The executable under a limit of 256 descriptors, soft and hard.
  const std::string limited = site.dir / "limited";
  // `exec` replaces the shell, so the process that was started becomes the server itself, with the
  // limit already in place.
  writeScript(limited, "ulimit -n 256\nexec '" QUORVEL_EXE_PATH "' \"$@\"");
  // Built directly rather than through startServer(), because a different executable is run.
  // `before` is therefore never filled in, and this test must not call expectNothingLeaked().
  server =
      std::make_unique<HeadlessServer>(site.environment(), std::vector<std::string>{}, limited);
  ASSERT_TRUE(server->started()) << server->standardError();
  std::vector<int> crowd;
  const int small = 4096;
  for (int i = 0; i < 300; ++i) {
    const int fd = connectTo(server->port());
    if (fd < 0) continue;
    crowd.push_back(fd);
    // Half the crowd never finishes its head and the other half never reads its stream, so both
    // kinds of stuck connection compete for the 256 descriptors.
    if (i % 2 == 0) {
      sendAll(fd, "GET /base.html HTTP/1.1\r\nX-Drip: ");
    } else {
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sendAll(fd, "GET /api/simulation/media?path=long.flac HTTP/1.1\r\n\r\n");
    }
  }
  // The crowd fills every place the limit allows; new requests still get
  // their answer, whole and correct, the stalest of the crowd closed for them.
  for (int i = 0; i < 20; ++i) {
    const auto asked = Clock::now();
    expectServing();
    // Ten seconds is well below the thirty a trickling head is allowed, so a new request is not
    // meant to sit out the crowd's deadlines.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
  }
  for (const int fd : crowd) close(fd);
  expectServing();
}

// Each head stays under the per-request limit, but together they pass what
// all unfinished heads may hold: the largest are closed, and a small
// unfinished head beside them is still read and answered once it ends.
TEST_F(HostileClients, UnfinishedHeadsTogetherStayWithinTheirBudget) {
  raiseDescriptorLimit();
  startServer();
  // Heads that were finished hold none of the budget: more of them than it
  // has room for leave it whole.
  std::vector<std::thread> askers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 8; ++t) {
    askers.emplace_back([&] {
      for (int i = 0; i < 2200; ++i) {
        answered += !exchange(server->port(), "GET /base.html HTTP/1.1\r\n\r\n").empty();
      }
    });
  }
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(answered.load(), 8 * 2200);
  const int small = connectTo(server->port());
  ASSERT_GE(small, 0);
  sendAll(small, "GET /base.html HTTP/1.1\r\n");
  constexpr int kLarge = 48;  // of 7.5 MB: 360 MB in all, the budget being 256 MB
  const std::string filler(7'500'000, 'h');
  std::vector<int> large;
  for (int i = 0; i < kLarge; ++i) {
    const int fd = connectTo(server->port());
    ASSERT_GE(fd, 0);
    const timeval patience{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sendAll(fd, "GET /base.html HTTP/1.1\r\nX-Filler: " + filler);
    large.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int closed = 0;
  for (const int fd : large) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    if (poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ++closed;
  }
  // 8 MB buffers each: no more than 32 fit.
  EXPECT_GE(closed, kLarge - 32);
  sendAll(small, "Host: 127.0.0.1\r\n\r\n");
  const HttpResponse answer = parseResponse(readToEnd(small, std::chrono::seconds(20)));
  EXPECT_EQ(answer.status, 200) << "a small head was closed for the large ones";
  close(small);
  for (const int fd : large) close(fd);
  expectNothingLeaked();
}

TEST_F(HostileClients, HeadsOfManyTinyFieldsAreServed) {
  startServer();
  std::string head = "GET /base.html HTTP/1.1\r\n";
  // Fields grow from "f0:" to six-digit numbers, at 5 to 10 bytes each with the line break. That
  // makes about 791,000 fields in 7.8 MB, so any work that grows with the square of their number
  // would show.
  for (int i = 0; head.size() < 7'800'000; ++i) head += "f" + std::to_string(i) + ":\r\n";
  // Both ends of a range are inclusive, so 0-3 asks for four bytes, matching the substr(0, 4)
  // below.
  head += "Range: bytes=0-3\r\n\r\n";
  std::vector<std::thread> senders;
  std::vector<HttpResponse> answers(4);
  // The vector has its full size before any thread starts, so the references stay valid, and each
  // thread writes only its own element; no lock is needed.
  for (auto& answer : answers) {
    senders.emplace_back([&] { answer = parseResponse(exchange(server->port(), head)); });
  }
  for (auto& sender : senders) sender.join();
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status, 206);  // the last field was found among them all
    EXPECT_EQ(answer.body, readFile(site.pages + "/base.html").substr(0, 4));
  }
  expectNothingLeaked();
}

TEST_F(HostileClients, RequestsDuringTheFirstScanWaitForItsOneResult) {
  for (int i = 0; i < 5; ++i) writeFile(site.music + "/Act/song" + std::to_string(i) + ".mp3", "x");
  // The delay keeps the first scan running long enough for the twenty requests to overlap it.
  countingProbe("sleep 0.3\n");
  extraEnvironment["QUORVEL_TOOLS"] = "path";
  startServer();
  std::vector<std::thread> askers;
  std::vector<HttpResponse> answers(20);
  for (auto& answer : answers) {
    askers.emplace_back([&] { answer = request(server->port(), "GET", "/api/simulation/tracks"); });
  }
  for (auto& asker : askers) asker.join();
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, answers.front().body);
  }
  EXPECT_EQ(nlohmann::json::parse(answers.front().body).value("count", 0), 5);
  EXPECT_EQ(probeRuns(), 5) << "one scan, one probe per file";
}

// A crowd waiting for the first scan is held within the connection bound:
// a client that leaves is let go within a second, the stalest waiters are
// closed for new ones, threads stay within the bound, and the scan itself
// still reads every file.
TEST_F(HostileClients, ACrowdWaitingForTheScanStaysWithinTheBound) {
  raiseDescriptorLimit();
  for (int i = 0; i < 4; ++i) writeFile(site.music + "/Act/song" + std::to_string(i) + ".mp3", "x");
  const std::string go = site.dir / "go";
  countingProbe("for i in $(seq 600); do [ -e '" + go + "' ] && break; sleep 0.1; done\n");
  // 256 descriptors: a bound of a few dozen connections.
  const std::string limited = site.dir / "limited";
  writeScript(limited, "ulimit -n 256\nexec '" QUORVEL_EXE_PATH "' \"$@\"");
  auto environment = site.environment();
  environment["PATH"] = (site.dir / "bin") + ":" + std::getenv("PATH");
  environment["QUORVEL_TOOLS"] = "path";
  environment["QUORVEL_LIMITS"] = withShortPoolIdle(std::nullopt);
  server = std::make_unique<HeadlessServer>(environment, std::vector<std::string>{}, limited);
  ASSERT_TRUE(server->started()) << server->standardError();
  expectServing();
  const Holdings atRest = holdings(server->pid());
  const std::string ask = "GET /api/simulation/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int scanner = connectTo(server->port());
  sendAll(scanner, ask);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // One that asks and leaves: let go (without the list) long before the scan ends.
  const int leaver = connectTo(server->port());
  sendAll(leaver, ask);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shutdown(leaver, SHUT_WR);
  const auto left = Clock::now();
  const std::string leaverGot = readToEnd(leaver, std::chrono::seconds(10));
  EXPECT_LT(Clock::now() - left, std::chrono::milliseconds(1500)) << "a gone client still waits";
  EXPECT_TRUE(leaverGot.empty() || parseResponse(leaverGot).status == 503) << leaverGot;
  close(leaver);

  std::vector<int> crowd;
  int mostThreads = 0;
  for (int i = 0; i < 600; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    crowd.push_back(fd);
    if (i % 20 == 0) mostThreads = std::max(mostThreads, holdings(server->pid()).threads);
  }
  for (const int fd : crowd) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 1000) > 0) send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
  }
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mostThreads = std::max(mostThreads, holdings(server->pid()).threads);
  }
  // The bound under 256 descriptors is (256 - 64 - 6 per core) / 2, at least 16;
  // besides its pool the process may run the scan's threads (two per core).
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int bound = std::max(16, (256 - 64 - 6 * cores) / 2);
  EXPECT_LE(mostThreads, atRest.threads + bound + 1 + 2 * cores) << "threads";
  for (const int fd : crowd) close(fd);
  writeFile(go, "");
  const HttpResponse scanned = parseResponse(readToEnd(scanner, std::chrono::seconds(60)));
  close(scanner);
  EXPECT_EQ(scanned.status, 200) << scanned.raw.substr(0, 200);
  EXPECT_EQ(nlohmann::json::parse(scanned.body, nullptr, false).value("count", 0), 4);
  const HttpResponse again = request(server->port(), "GET", "/api/simulation/tracks");
  EXPECT_EQ(again.body, scanned.body);
  const Holdings after = settledHoldings(server->pid(), atRest, true, std::chrono::seconds(75));
  EXPECT_LE(after.threads, atRest.threads + spareAcceptors()) << "waiting threads were left";
}

// The descriptor numbers of the process that are pipes.
std::set<int> pipeDescriptors(pid_t pid) {
  std::set<int> pipes;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    // A descriptor may be closed between the listing and this read; the error code lets it be
    // skipped. Pipes read as "pipe:[number]", hence the prefix test.
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.rfind("pipe:", 0) == 0)
      pipes.insert(std::atoi(entry.path().filename().c_str()));
  }
  return pipes;
}

TEST_F(HostileClients, AShortageDuringTheScanIsNotKeptAsTheLibrary) {
  // More files than probes run at once: the first probes hold the scan until
  // the test has taken the descriptors away, and the rest cannot start.
  const int files = static_cast<int>(std::thread::hardware_concurrency()) + 20;
  for (int i = 0; i < files; ++i) {
    writeFile(site.music + "/Act/song" + std::to_string(i) + ".mp3", "x");
  }
  const std::string started = site.dir / "started";
  const std::string go = site.dir / "go";
  // Each probe signals that it has started, then holds its pipes open until the `go` file exists.
  countingProbe("touch '" + started + "'; while [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
  extraEnvironment["QUORVEL_TOOLS"] = "path";
  startServer();
  // Taken before any scan, so that pipes the server owns anyway are not mistaken for a probe's.
  const std::set<int> pipesAtRest = pipeDescriptors(server->pid());

  HttpResponse during;
  // The request cannot finish while the probes wait, so it needs its own thread; this one goes on
  // to change the limit.
  std::thread asker([&] { during = request(server->port(), "GET", "/api/simulation/tracks"); });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(started) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(started));
  rlimit old{};
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  // No new descriptor may take a number at or above the first probe's pipes:
  // every lower one is held for good, so however many probes end, none of
  // the rest can start.
  int firstPipe = -1;
  // The set is in ascending order, so the first pipe that was not there at rest is also the
  // lowest.
  for (const int pipe : pipeDescriptors(server->pid())) {
    if (!pipesAtRest.contains(pipe)) {
      firstPipe = pipe;
      break;
    }
  }
  ASSERT_GT(firstPipe, 2) << "no probe is running";
  // The limit bounds the number a new descriptor may get, and leaves open ones alone. If the first
  // pipe were 14, only 0 to 13 would be allowed, and those are taken. The hard limit stays as it
  // was, so the soft one can be raised again without privileges.
  const rlimit none{static_cast<rlim_t>(firstPipe), old.rlim_max};
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  writeFile(go, "");
  asker.join();
  // Restored only after the answer has arrived, so the whole rest of the scan ran under the
  // shortage.
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, &old, nullptr), 0);

  EXPECT_EQ(during.status, 503) << during.raw.substr(0, 300);
  EXPECT_EQ(errorOf(during), "The music folder could not be read right now.");
  // Once descriptors are back, the library is read whole, and kept.
  const HttpResponse after = request(server->port(), "GET", "/api/simulation/tracks");
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(nlohmann::json::parse(after.body).value("count", 0), files);
  EXPECT_EQ(request(server->port(), "GET", "/api/simulation/tracks").body, after.body);
  expectServing();
}

TEST_F(HostileClients, FifosAndDevicesNamedLikeTracksAreNeverProbed) {
  writeFile(site.music + "/song.mp3", "x");
  // Opening a FIFO to read waits for a writer, and /dev/zero never ends, so a probe given either
  // one could hang.
  ASSERT_EQ(mkfifo((site.music + "/fifo.mp3").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", site.music + "/zero.mp3");
  countingProbe();
  extraEnvironment["QUORVEL_TOOLS"] = "path";
  startServer();

  const HttpResponse tracks = request(server->port(), "GET", "/api/simulation/tracks");
  const auto listed = nlohmann::json::parse(tracks.body);
  ASSERT_EQ(listed.value("count", 0), 1) << tracks.body;
  EXPECT_EQ(listed["tracks"][0]["id"], "song.mp3");
  EXPECT_EQ(probeRuns(), 1);
  // A name that does not exist serves as the yardstick: the FIFO and the device must get the very
  // same answers.
  for (const std::string name : {"fifo.mp3", "zero.mp3", "missing.mp3"}) {
    const HttpResponse quality =
        request(server->port(), "GET", "/api/simulation/quality?path=" + name);
    EXPECT_EQ(quality.status, 404) << name;
    EXPECT_EQ(errorOf(quality), "No audio stream found") << name;
    const HttpResponse cover = request(server->port(), "GET", "/api/simulation/cover?path=" + name);
    EXPECT_EQ(cover.status, 404) << name;
    EXPECT_EQ(cover.body, "Artwork not found") << name;
  }
  // Still the single run from the scan, so asking for these names directly did not start the tool
  // either.
  EXPECT_EQ(probeRuns(), 1) << "a FIFO or a device was handed to the tool";
  expectNothingLeaked();
}

TEST_F(HostileClients, ADropCutShortByAKilledServerLeavesNothing) {
  startServer();
  const int fd = connectTo(server->port());
  // About 4.2 of 50 million bytes are sent, so the drop is certain to be unfinished when the
  // server dies.
  sendAll(fd,
          "POST /api/simulation/drop?name=big.flac HTTP/1.1\r\nContent-Length: 50000000\r\n\r\n" +
              patternBytes(4 * 1024 * 1024));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // SIGKILL cannot be caught, so the server gets no chance to tidy up; whatever it had written is
  // left to the next start.
  EXPECT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  close(fd);
  // What an older server left with its name (its process gone), and what
  // another running server (this test) is writing.
  const std::string stale = dropFolder() + "/.incoming-999999999-1700000000000-0.flac";
  const std::string live =
      dropFolder() + "/.incoming-" + std::to_string(getpid()) + "-1700000000000-0.flac";
  writeFile(stale, "left");
  writeFile(live, "busy");

  // The same site is used again, so this second server finds the drop folder as the killed one
  // left it.
  startServer();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  // Removed first because storedContents() counts hidden files too; anything still listed would be
  // a remnant of the killed drop.
  fs::remove(live);
  EXPECT_TRUE(storedContents().empty());
}

TEST_F(HostileClients, OnlyThePlayersOwnPagesAndTypedAddressesAreServed) {
  writeFile(site.music + "/song.mp3", "audio");
  startServer();
  struct Case {
    std::string site;
    int status;
  };
  // These are values of the Sec-Fetch-Site header, where browsers send "none" for an address the
  // user typed. Only that and "same-origin" pass; the made-up "other" shows that an unknown value
  // is refused as well.
  const std::vector<Case> cases = {
      {"same-origin", 200}, {"none", 200}, {"same-site", 403}, {"cross-site", 403}, {"other", 403},
  };
  for (const auto& c : cases) {
    for (const std::string target :
         {"/base.html", "/api/simulation/media?path=song.mp3", "/api/simulation/missing", "/"}) {
      const HttpResponse answer =
          request(server->port(), "GET", target, {"Sec-Fetch-Site: " + c.site});
      // Accepted requests get each route's usual answer: a redirect for "/", 404 for the unknown
      // path, 200 otherwise. Refused ones get 403 on every target, even the unknown path, so the
      // refusal does not reveal which paths exist.
      const int expected = c.status == 200 && target == "/"                         ? 302
                           : c.status == 200 && target == "/api/simulation/missing" ? 404
                                                                                    : c.status;
      EXPECT_EQ(answer.status, expected) << c.site << " " << target;
      if (c.status == 403) {
        EXPECT_EQ(errorOf(answer), "Refused.") << c.site << " " << target;
      }
    }
  }
}

TEST_F(HostileClients, ScriptCarryingFilesFromTheMusicFolderAreSandboxed) {
  writeFile(site.music + "/notes.html", "<script>fetch('/api/simulation/tracks')</script>");
  writeFile(site.music + "/art.svg",
            "<svg xmlns='http://www.w3.org/2000/svg'><script>1</script></svg>");
  writeFile(site.music + "/data.json", "{}");
  writeFile(site.music + "/song.mp3", "audio");
  writeFile(site.music + "/cover.png", "png");
  startServer();
  for (const std::string name : {"notes.html", "art.svg", "data.json"}) {
    // Whole and partial answers are both checked, since a range must not be a way to get the file
    // without these headers. The range 0-1 fits even data.json, which is two bytes long.
    for (const std::vector<std::string>& range :
         {std::vector<std::string>{}, std::vector<std::string>{"Range: bytes=0-1"}}) {
      const HttpResponse answer =
          request(server->port(), "GET", "/api/simulation/media?path=" + name, range);
      // A bare "sandbox" policy blocks scripts and gives the document an opaque origin, so the
      // script in notes.html could not read the library as the player's own page can.
      EXPECT_EQ(answer.header("Content-Security-Policy"), "sandbox") << name;
      EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << name;
    }
  }
  // Sounds and pictures keep their heads exactly.
  const std::string expectedSong =
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\n"
      "Cache-Control: no-store\r\nContent-Length: 5\r\nConnection: close\r\n\r\naudio";
  // Comparing the raw bytes catches an added, missing or reordered header, not just a wrong value.
  EXPECT_EQ(request(server->port(), "GET", "/api/simulation/media?path=song.mp3").raw,
            expectedSong);
  const HttpResponse picture =
      request(server->port(), "GET", "/api/simulation/media?path=cover.png");
  EXPECT_EQ(picture.header("Content-Security-Policy"), std::nullopt);
  // The same number of headers as the song's answer above, so nothing extra was added for
  // pictures.
  EXPECT_EQ(picture.headers.size(), 5u);
}

}  // namespace
}  // namespace quorvel::test
