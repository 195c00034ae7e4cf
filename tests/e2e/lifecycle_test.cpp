// The executable's launch, listening socket, connection handling and exit.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace quorvel::test {
namespace {

// The host is taken in network byte order, as inet_addr and s_addr hold it, and the port in host
// order. Nothing is sent: the result says only whether the connection was accepted, and the socket
// is closed either way.
bool connects(in_addr_t host, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = host;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Everything the server sends until it closes; nullopt if it has not closed
// within the wait.
std::optional<std::string> readUntilClosed(int fd, std::chrono::seconds wait) {
  std::string received;
  // The deadline is fixed before the loop, so a server that sends a byte now and then cannot
  // stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // A poll lasts at most 200 ms, so the deadline is looked at again even when nothing arrives. A
    // time-out and an interrupted poll both just go round again.
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative result an error such as a reset. Both count as
    // closed, so the text so far is returned, which may be empty. Callers must tell that empty
    // text from nullopt.
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

TEST(Launch, PrintsTheOneAddressLineAndEndsCleanlyOnSignals) {
  for (const int signal : {SIGTERM, SIGINT}) {
    Site site;
    HeadlessServer server(site.environment());
    ASSERT_TRUE(server.started()) << server.standardError();
    // The whole output is compared, not searched, so one extra line on standard output fails the
    // test.
    EXPECT_EQ(server.standardOutput(),
              "http://127.0.0.1:" + std::to_string(server.port()) + "/base.html\n");
    EXPECT_EQ(request(server.port(), "GET", "/base.html").status, 200);
    EXPECT_TRUE(std::filesystem::is_directory(site.supportFolder() + "/dropped"));
    // A process that dies of a signal is reported as 128 + signal, 143 for SIGTERM, so 0 shows
    // that the player caught the signal and left by itself.
    EXPECT_EQ(server.stop(signal), 0) << signal;
    // Read after the stop, so complaints made while shutting down count too.
    EXPECT_EQ(server.standardError(), "");
  }
}

// A port free at this moment: bound by the system's choice and let go.
std::uint16_t freePort() {
  const int fd = holdPort(0);
  const std::uint16_t port = portOf(fd);
  // The port has to be let go before its number is handed on, or the server would find it taken,
  // which is what the fallback test below arranges by keeping its descriptor open.
  close(fd);
  return port;
}

TEST(Launch, ListensOnThePreferredPortWhenItIsFree) {
  const std::uint16_t preferred = freePort();
  ASSERT_NE(preferred, 0);
  Site site;
  auto environment = site.environment();
  environment["QUORVEL_PORT"] = std::to_string(preferred);
  HeadlessServer server(environment);
  ASSERT_TRUE(server.started()) << server.standardError();
  EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(preferred) + "/base.html");
  EXPECT_EQ(request(preferred, "GET", "/base.html").status, 200);
}

// Without QUORVEL_PORT (or with one that names no port) the preferred port is
// 4198. It is certainly free here whatever else runs on the machine: in a
// network namespace of its own, with its own loopback interface.
TEST(Launch, ListensOnThePreferredPortInAPrivateNetwork) {
  // A trial of the same tools the real runs need: -r maps the user to root in a new user
  // namespace, which permits the ip command, and -n gives the new network. Where the system
  // forbids this the test is skipped, not failed.
  if (runToEnd({"unshare", "-rn", "sh", "-c", "ip link set lo up"}, {}).status != 0) {
    GTEST_SKIP() << "no private network namespace here (unshare -rn and ip)";
  }
  Site site;
  // The loopback interface of a new network namespace starts down, so it is brought up before the
  // player runs. "$0" is the argument after the script, here the executable's path. timeout sends
  // SIGTERM after 3 seconds, and --preserve-status passes on the player's own exit status where
  // timeout would otherwise report 124.
  const std::string script =
      "ip link set lo up && exec timeout --preserve-status -s TERM 3 \"$0\" --headless";
  // Unset, not a number, and one past 65535, the highest port that 16 bits can hold.
  for (const std::optional<std::string> configured :
       {std::optional<std::string>(), std::optional<std::string>("port"),
        std::optional<std::string>("65536")}) {
    auto environment = site.environment();
    environment["QUORVEL_PORT"] = configured;
    const Finished run =
        runToEnd({"unshare", "-rn", "sh", "-c", script, QUORVEL_EXE_PATH}, environment);
    EXPECT_EQ(run.standardOutput, "http://127.0.0.1:4198/base.html\n") << run.standardError;
    EXPECT_EQ(run.status, 0);  // SIGTERM from timeout: a clean exit
    // The equality works both ways: the complaint must appear for the two unusable values and must
    // be absent when the variable is unset.
    EXPECT_EQ(run.standardError.find("QUORVEL_PORT is not a port number") != std::string::npos,
              configured.has_value())
        << configured.value_or("unset") << ": " << run.standardError;
  }
}

TEST(Launch, FallsBackToASystemChosenPortWhenThePreferredOneIsTaken) {
  // Held open until the server has answered, so the preferred port stays taken through the whole
  // launch.
  const int held = holdPort(0);
  ASSERT_GE(held, 0);
  const std::uint16_t taken = portOf(held);
  Site site;
  auto environment = site.environment();
  environment["QUORVEL_PORT"] = std::to_string(taken);
  HeadlessServer server(environment);
  ASSERT_TRUE(server.started()) << server.standardError();
  EXPECT_NE(server.port(), taken);
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(request(server.port(), "GET", "/base.html").status, 200);
  close(held);
}

TEST(Launch, PageFolderFromTheVariableElseBesideTheExecutable) {
  TempDir install;
  const std::string exe = copiedExecutable(install.path());
  // The two page folders hold different text under the same name, so the body of the answer tells
  // which one was chosen.
  writeFile(install / "share/quorvel/app/dist/base.html", "bundled pages");
  Site site;
  writeFile(site.pages + "/base.html", "configured pages");
  // A folder that exists wins. An empty value, a path to nothing and an unset variable all fall
  // through to the pages beside the executable.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {site.pages, "configured pages"},
      {"", "bundled pages"},
      {site.dir / "missing", "bundled pages"},
      {std::nullopt, "bundled pages"},
  };
  for (const auto& [configured, expected] : cases) {
    auto environment = site.environment();
    environment["QUORVEL_DIST_DIR"] = configured;
    HeadlessServer server(environment, {}, exe);
    ASSERT_TRUE(server.started()) << server.standardError();
    EXPECT_EQ(request(server.port(), "GET", "/base.html").body, expected)
        << configured.value_or("<unset>");
  }
}

TEST(Launch, RefusesWithoutPagesAndWritesTheFullTextOnStandardError) {
  TempDir install;
  // A copy, because the executable in the build tree could find the build tree's pages. Nothing is
  // put beside this one, so there is no folder left to fall back on.
  const std::string exe = copiedExecutable(install.path());
  Site site;
  const std::vector<std::optional<std::string>> unusable = {"", site.dir / "missing", std::nullopt};
  for (const auto& configured : unusable) {
    auto environment = site.environment();
    environment["QUORVEL_DIST_DIR"] = configured;
    const Finished run = runToEnd({exe, "--headless"}, environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError,
              "The player pages are missing from this app. Nothing was written to " +
                  site.supportFolder() + ".\n");
  }
  // The support folder is made before the pages are looked for.
  EXPECT_TRUE(std::filesystem::is_directory(site.supportFolder()));
}

TEST(Launch, RefusesWhenNoAddressCanBeOpened) {
  // The preload makes both binds fail: the preferred port and port 0.
  Site site;
  auto environment = site.environment();
  environment["LD_PRELOAD"] = QUORVEL_REFUSE_BIND_LIBRARY;
  // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as a
  // preload is. This turns that check off, and a build without the sanitizer ignores the variable.
  environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  const Finished run = runToEnd({QUORVEL_EXE_PATH, "--headless"}, environment);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError,
            "The player could not open an address on this machine. Nothing was written to " +
                site.supportFolder() + ".\n");
  // The support folder is already made when opening the address fails, although the message says
  // nothing was written to it.
  EXPECT_TRUE(std::filesystem::is_directory(site.supportFolder()));
}

TEST(Launch, RefusesWithoutAHomeFolderAndWritesNothing) {
  Site site;
  auto environment = site.environment();
  // HOME is set but names a folder that does not exist. The last check makes sure the player does
  // not create it.
  environment["HOME"] = site.dir / "gone";
  const Finished run = runToEnd({QUORVEL_EXE_PATH, "--headless"}, environment);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError,
            "The player keeps its files in your home folder, and this account has none. "
            "Nothing was written.\n");
  EXPECT_FALSE(std::filesystem::exists(site.dir / "gone"));
}

TEST(Launch, TheSupportFolderFollowsXdgDataHome) {
  Site site;
  auto environment = site.environment();
  const std::string data = site.dir / "data";
  environment["XDG_DATA_HOME"] = data;
  HeadlessServer server(environment);
  ASSERT_TRUE(server.started()) << server.standardError();
  EXPECT_TRUE(std::filesystem::is_directory(data + "/quorvel-player/dropped"));
  // With XDG_DATA_HOME set, neither the default place nor the older one may be touched.
  EXPECT_FALSE(std::filesystem::exists(site.home + "/.local"));
  EXPECT_FALSE(std::filesystem::exists(site.home + "/Library"));
}

// An older player kept its drops in ~/Library/Application Support: they move
// once, are served from the new place, and ~/Library is not made again.
TEST(Launch, AnOlderSupportFolderIsMovedOnceWithItsDrops) {
  const std::string id = "0123456789abcdef.mp3";
  // The old drops must arrive both when no new support folder exists and when one already holds a
  // drop of its own, which has to survive the move.
  for (const bool newFolderToo : {false, true}) {
    Site site;
    const std::string old = site.home + "/Library/Application Support/quorvel-player";
    writeFile(old + "/dropped/" + id, "old drop");
    if (newFolderToo) writeFile(site.supportFolder() + "/dropped/fedcba9876543210.ogg", "new drop");
    {
      HeadlessServer server(site.environment());
      ASSERT_TRUE(server.started()) << server.standardError();
      const auto answer = request(server.port(), "GET", "/api/simulation/drop-media?id=" + id);
      EXPECT_EQ(answer.status, 200) << newFolderToo;
      EXPECT_EQ(answer.body, "old drop");
      EXPECT_EQ(readFile(site.supportFolder() + "/dropped/" + id), "old drop");
      if (newFolderToo) {
        EXPECT_EQ(readFile(site.supportFolder() + "/dropped/fedcba9876543210.ogg"), "new drop");
      }
      // Checked while the first server still runs: the move belongs to the launch, not to the
      // exit.
      EXPECT_FALSE(std::filesystem::exists(site.home + "/Library")) << newFolderToo;
    }
    // The second launch uses the same home after the first server's scope has ended. It finds
    // nothing left to move and must keep the moved drop.
    HeadlessServer again(site.environment());
    ASSERT_TRUE(again.started()) << again.standardError();
    EXPECT_TRUE(std::filesystem::exists(site.supportFolder() + "/dropped/" + id));
    EXPECT_FALSE(std::filesystem::exists(site.home + "/Library"));
  }
}

// Only the folders the older player made go: a ~/Library with anything else
// in it stays.
TEST(Launch, AHomeLibraryFolderWithOtherFilesStays) {
  Site site;
  writeFile(site.home + "/Library/Application Support/quorvel-player/dropped/0123456789abcdef.mp3",
            "old drop");
  writeFile(site.home + "/Library/notes.txt", "mine");
  HeadlessServer server(site.environment());
  ASSERT_TRUE(server.started()) << server.standardError();
  EXPECT_EQ(readFile(site.home + "/Library/notes.txt"), "mine");
  // The emptied inner folder goes even though its parent has to stay for notes.txt.
  EXPECT_FALSE(std::filesystem::exists(site.home + "/Library/Application Support"));
  EXPECT_TRUE(std::filesystem::exists(site.supportFolder() + "/dropped/0123456789abcdef.mp3"));
}

TEST(Launch, HelpVersionAndUnknownOptions) {
  const Finished help = runToEnd({QUORVEL_EXE_PATH, "--help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.standardOutput.find("--headless"), std::string::npos);
  EXPECT_EQ(help.standardError, "");
  const Finished version = runToEnd({QUORVEL_EXE_PATH, "--version"}, {});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the name and a space.
  EXPECT_EQ(version.standardOutput.rfind("quorvel ", 0), 0u) << version.standardOutput;
  const Finished unknown = runToEnd({QUORVEL_EXE_PATH, "--frobnicate"}, {});
  // A wrong command line ends with 2, which keeps it apart from a refused launch, which ends with
  // 1.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.standardOutput, "");
  EXPECT_NE(unknown.standardError.find("--frobnicate"), std::string::npos);
  // Files are for the window: the headless host keeps its one-line contract.
  const Finished withFiles = runToEnd({QUORVEL_EXE_PATH, "--headless", "song.mp3"}, {});
  EXPECT_EQ(withFiles.status, 2);
  EXPECT_EQ(withFiles.standardOutput, "");
  EXPECT_EQ(withFiles.standardError, "quorvel: files can only be opened in the player window.\n");
}

TEST(Launch, WithoutADisplayItSaysSoAndRunsHeadless) {
  Site site;
  auto environment = site.environment();
  environment["DISPLAY"] = std::nullopt;
  environment["WAYLAND_DISPLAY"] = std::nullopt;
  // Missing pages make the headless launch refuse at once. With pages it would go on serving until
  // runToEnd killed it after a minute.
  environment["QUORVEL_DIST_DIR"] = site.dir / "missing";
  TempDir install;
  const Finished run = runToEnd({copiedExecutable(install.path())}, environment);
  // One notice line, then the headless launch (here refused: no pages).
  EXPECT_EQ(run.status, 1);
  const std::size_t firstLine = run.standardError.find('\n');
  ASSERT_NE(firstLine, std::string::npos);
  EXPECT_NE(run.standardError.find("running headless"), std::string::npos);
  // Everything after the first line break is compared whole, so exactly one notice line comes
  // before the refusal.
  EXPECT_EQ(run.standardError.substr(firstLine + 1),
            "The player pages are missing from this app. Nothing was written to " +
                site.supportFolder() + ".\n");
}

class Serving : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<HeadlessServer>(site.environment());
    // A fatal failure here keeps the test body from running, so the tests can use the server
    // without asking again whether it started.
    ASSERT_TRUE(server->started()) << server->standardError();
  }
  Site site;
  // Declared after the site, so it is destroyed first, while the folders it works in still exist.
  std::unique_ptr<HeadlessServer> server;
};

TEST_F(Serving, ReachableOnTheLoopbackAddressOnly) {
  EXPECT_TRUE(connects(inet_addr("127.0.0.1"), server->port()));
  // Bound to 127.0.0.1 itself, not to every address.
  EXPECT_FALSE(connects(inet_addr("127.0.0.2"), server->port()));
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, which must be tested before its family
    // is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr_t host = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(host) >> 24) == 127) continue;
    EXPECT_FALSE(connects(host, server->port())) << i->ifa_name;
  }
  freeifaddrs(interfaces);
}

TEST_F(Serving, IdleAndVanishingClientsBlockNobody) {
  const int silent = connectTo(server->port());
  const int halfHead = connectTo(server->port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(halfHead, 0);
  // These 25 bytes are the request line and its line end, without the blank line that finishes a
  // head, so the server is left waiting for more.
  send(halfHead, "GET /base.html HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
  for (int i = 0; i < 3; ++i) close(connectTo(server->port()));  // connect, send nothing, close
  // Asked while both unfinished clients are still connected. The silent one stays open until after
  // the second request as well.
  EXPECT_EQ(request(server->port(), "GET", "/base.html").status, 200);
  close(halfHead);
  // A client that gave up inside its head got no answer; the server goes on.
  EXPECT_EQ(request(server->port(), "GET", "/library").status, 200);
  close(silent);
}

TEST_F(Serving, ASilentClientIsClosedWithoutAnAnswerAfterTheReceiveTimeOut) {
  auto environment = site.environment();
  // An entry that names no limit is said and left aside; the others hold.
  environment["QUORVEL_LIMITS"] = "send=0,head=2000,bogus=1";
  // The new server starts before the assignment drops the one from SetUp, so both run for a
  // moment. The port has to be read from the new server afterwards.
  server = std::make_unique<HeadlessServer>(environment);
  ASSERT_TRUE(server->started()) << server->standardError();
  for (const std::string entry : {"send=0", "bogus=1"}) {
    EXPECT_NE(server->standardError().find("QUORVEL_LIMITS: \"" + entry + "\" is not a limit"),
              std::string::npos)
        << server->standardError();
  }
  const int silent = connectTo(server->port());
  ASSERT_GE(silent, 0);
  // The server gives up once the head limit (2 s here) has passed without a
  // head; the wait here is generous.
  const auto received = readUntilClosed(silent, std::chrono::seconds(90));
  close(silent);
  ASSERT_TRUE(received.has_value()) << "the server kept an idle connection open";
  // An empty text means the connection was closed without even an error answer.
  EXPECT_EQ(*received, "");
  EXPECT_EQ(request(server->port(), "GET", "/base.html").status, 200);
}

TEST_F(Serving, ABurstOfFiveHundredConcurrentConnectionsIsAllAnswered) {
  constexpr int kConnections = 500;
  std::vector<int> clients;
  // All connections are opened before the first request is sent, and all requests are sent before
  // the first answer is read, so the server really holds 500 clients at once.
  for (int i = 0; i < kConnections; ++i) {
    const int fd = connectTo(server->port());
    ASSERT_GE(fd, 0) << "connection " << i;
    clients.push_back(fd);
  }
  const std::string text =
      "GET /assets/app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
      "\r\n\r\n";
  for (int fd : clients) send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  int answered = 0;
  for (int fd : clients) {
    // The wait ends only when the server closes the connection, so an answer followed by an open
    // connection would not be counted.
    const auto received = readUntilClosed(fd, std::chrono::seconds(60));
    close(fd);
    if (received && parseResponse(*received).body == readFile(site.pages + "/assets/app.js"))
      ++answered;
  }
  EXPECT_EQ(answered, kConnections);
  EXPECT_EQ(request(server->port(), "GET", "/base.html").status, 200);
}

}  // namespace
}  // namespace quorvel::test
