#include "media/tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/cores.h"
#include "catalogue/parallel_for.h"
#include "media/media_fixtures.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

// One set of turns for every run here, as a server's runs share one.
ToolTurns turns;

using test::ScopedEnv;
using test::TempDir;
using test::writeFile;
using test::writeScript;

// Far below the 30 seconds the hanging scripts sleep, so a run that returns nothing was stopped by
// this limit.
constexpr std::chrono::milliseconds kShortLimit{500};

// The count includes the entries "." and ".." and the descriptor opendir itself holds, so it means
// something only when compared with another call.
int openDescriptorCount() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

// True when this process has no child left to reap, dead or alive.
bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// An unset PATH stands for /usr/bin and /bin, but an empty one adds nothing. Empty pieces are
// dropped and repeated ones kept. Each package folder is appended only if not already listed:
// "/usr/local/bin:/usr/bin" gains just /opt/homebrew/bin.
TEST(ToolSearchFolders, FollowPathThenThePackageFolders) {
  struct Case {
    std::optional<std::string> path;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"/usr/bin", "/bin", "/opt/homebrew/bin", "/usr/local/bin"}},
      {"/usr/local/bin:/usr/bin", {"/usr/local/bin", "/usr/bin", "/opt/homebrew/bin"}},
      {"/usr/local/bin:/opt/homebrew/bin", {"/usr/local/bin", "/opt/homebrew/bin"}},
      {"::/a::/b:", {"/a", "/b", "/opt/homebrew/bin", "/usr/local/bin"}},
      {"", {"/opt/homebrew/bin", "/usr/local/bin"}},
      {"/a:/a", {"/a", "/a", "/opt/homebrew/bin", "/usr/local/bin"}},
      // Only the exact text counts as already present.
      {"/usr/local/bin/", {"/usr/local/bin/", "/opt/homebrew/bin", "/usr/local/bin"}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so PATH is back to its old value before the next one; an empty
    // optional unsets it.
    ScopedEnv path("PATH", c.path);
    EXPECT_EQ(toolSearchFolders(), c.folders) << c.path.value_or("(unset)");
  }
}

TEST(ResolveTool, TakesTheFirstExecutableRegularFile) {
  TempDir dir;
  const std::string name = "quorvel-fake-tool";
  writeFile(dir / ("plain/" + name), "not executable");
  // Mode 0755 gives a folder execute bits too, so a check of permission alone would take it for a
  // program.
  mkdir((dir / ("folder/" + name)).c_str(), 0755);
  writeScript(dir / ("first/" + name), "exit 0");
  writeScript(dir / ("second/" + name), "exit 0");

  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  // The / operator binds tighter than +, so each folder path is built first and the colons are
  // joined on afterwards.
  const std::vector<Case> cases = {
      {dir / "first" + ":" + dir / "second", dir / ("first/" + name)},
      {dir / "second" + ":" + dir / "first", dir / ("second/" + name)},
      // A file without execute permission and a folder of that name are passed over.
      {dir / "plain" + ":" + dir / "folder" + ":" + dir / "second", dir / ("second/" + name)},
      {dir / "plain" + ":" + dir / "folder", std::nullopt},
      // Plain concatenation: a trailing slash gives a doubled one.
      {dir / "first/", dir / "first//" + name},
      {dir / "missing", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    EXPECT_EQ(resolveTool(name), c.found) << c.path;
  }
}

// Shells commonly read an empty PATH piece as the current folder. Here the tool lies in exactly
// that folder and must still not be found.
TEST(ResolveTool, NeverSearchesTheCurrentFolderForAnEmptyPiece) {
  TempDir dir;
  writeScript(dir / "quorvel-fake-tool", "exit 0");
  const std::string previous = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    ScopedEnv path("PATH", "::");
    EXPECT_EQ(resolveTool("quorvel-fake-tool"), std::nullopt);
  }
  // Must come before the temporary folder is removed at the end of the test, or later tests would
  // start in a folder that no longer exists.
  ASSERT_EQ(chdir(previous.c_str()), 0);
}

TEST(ResolveTool, UnsetPathSearchesTheSystemFolders) {
  ScopedEnv path("PATH", std::nullopt);
  // /usr/bin is searched before /bin, so this path is expected even where both hold sh.
  EXPECT_EQ(resolveTool("sh"), "/usr/bin/sh");
}

TEST(RunTool, PassesExactlyTheGivenArgumentsWithoutAShell) {
  test::FakeTools tools;
  const std::string tool = tools.install("tool", "printf '%s' \"$0\"");
  const std::vector<std::string> arguments = {"-v", "",     "two words", "$HOME",
                                              "*",  "a\nb", "'\"",       "-"};
  const std::optional<std::string> output = runTool(tool, arguments, turns);
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, tool);  // the program's own path is its name
  EXPECT_EQ(tools.argumentsOf("tool"), arguments);
}

TEST(RunTool, GivesStandardOutputWhateverTheExitStatus) {
  test::FakeTools tools;
  const std::string failing = tools.install("failing", "printf 'partial'; echo 'oops' >&2; exit 3");
  EXPECT_EQ(runTool(failing, {}, turns), "partial");
  const Result<ToolResult> result = runToolWithStatus(failing, {}, turns);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "partial");
  EXPECT_EQ(result->exitStatus, 3);

  const std::string silent = tools.install("silent", "exit 1");
  EXPECT_EQ(runTool(silent, {}, turns), "");  // present, though empty
}

TEST(RunTool, DrainsBothPipesWhateverTheirSize) {
  test::FakeTools tools;
  // Eight megabytes of standard error would stall a child whose error pipe
  // is not read; four megabytes of output must arrive whole.
  const std::string noisy = tools.install("noisy", "head -c 8388608 /dev/zero >&2; printf 'done'");
  EXPECT_EQ(runTool(noisy, {}, turns), "done");
  const std::string large =
      tools.install("large", "head -c 8388608 /dev/zero >&2 & head -c 4194304 /dev/zero; wait");
  const std::optional<std::string> output = runTool(large, {}, turns);
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, std::string(4194304, '\0'));
}

TEST(RunTool, OutputPastTheLimitIsAFailedRunStoppedAtOnce) {
  test::FakeTools tools;
  const std::string over = tools.install("over", "head -c 4194305 /dev/zero");
  EXPECT_EQ(runTool(over, {}, turns), std::nullopt);
  // A tool that never stops writing is stopped at the limit, long before its time is up.
  const std::string endless = tools.install("endless", "exec cat /dev/zero");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(runToolWithStatus(endless, {}, turns, std::chrono::seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(noChildLeft());
}

TEST(RunTool, RunsAtOnceAreBoundedByTheUsableCores) {
  const std::size_t bound = kToolRunsPerCore * usableCores();
  test::FakeTools tools;
  const TempDir state;
  std::filesystem::create_directory(state / "running");
  // Each run notes how many runs it saw going, itself included.
  const std::string counting =
      tools.install("counting", "touch '" + state / "running" + "'/$$; ls '" + state / "running" +
                                    "' | wc -l >> '" + state / "seen" + "'; sleep 0.3; rm '" +
                                    state / "running" + "'/$$");
  const std::size_t runs = 3 * bound + 2;
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  for (std::size_t i = 0; i < runs; ++i) {
    threads.emplace_back([&] {
      if (runTool(counting, {}, turns)) ++finished;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(finished, static_cast<int>(runs));  // the others waited their turn
  std::istringstream seen(test::readFile(state / "seen"));
  std::size_t most = 0;
  for (std::size_t count; seen >> count;) most = std::max(most, count);
  EXPECT_GE(most, 1u);
  EXPECT_LE(most, bound);
}

// The names all end in .mp3, so only the kind of file can decide. Opening a fifo for reading can
// block until a writer comes, and /dev/zero never ends; the link to it shows that the target is
// judged, not the link.
TEST(IsToolInput, OnlyRegularFilesLinksFollowed) {
  const TempDir dir;
  writeFile(dir / "song.mp3", "audio");
  ASSERT_EQ(mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "song.mp3", dir / "link.mp3");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.mp3");
  std::filesystem::create_directory(dir / "folder.mp3");
  EXPECT_TRUE(isToolInput(dir / "song.mp3"));
  EXPECT_TRUE(isToolInput(dir / "link.mp3"));
  for (const char* name : {"fifo.mp3", "zero.mp3", "folder.mp3", "missing.mp3"}) {
    EXPECT_FALSE(isToolInput(dir / name)) << name;
  }
}

TEST(RunTool, AbsentWhenTheProgramCannotBeStarted) {
  TempDir dir;
  writeFile(dir / "plain", "#!/bin/sh\necho hi\n");  // no execute permission
  // Each is logged with the reason the start failed.
  const struct {
    std::string program;
    std::string reason;
  } cases[] = {
      {dir / "plain", "Permission denied"},
      {dir / "missing", "No such file or directory"},
      {dir.path(), "Permission denied"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> output = "not run";
    const std::string said = test::standardErrorOf([&] { output = runTool(c.program, {}, turns); });
    EXPECT_EQ(output, std::nullopt) << c.program;
    EXPECT_EQ(said, "quorvel: warn [media] could not start " + c.program + ": " + c.reason + "\n");
  }
}

// With no descriptor left the run cannot have its pipes: a failure for want
// of resources (which a scan tries again), said in the log like a failed start.
TEST(RunTool, APipeThatCannotBeMadeIsAShortageAndIsSaid) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit tight = original;
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  int openError = 0;
  int failure = 0;
  const std::string said = test::standardErrorOf([&] {
    std::vector<int> filler;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    openError = errno;
    const Result<ToolResult> run = runToolWithStatus("/bin/true", {"x.flac"}, turns);
    failure = run ? 0 : run.failure().error;
    for (const int fd : filler) close(fd);
  });
  setrlimit(RLIMIT_NOFILE, &original);
  ASSERT_EQ(openError, EMFILE);
  EXPECT_EQ(failure, EMFILE);
  EXPECT_EQ(said, "quorvel: warn [media] could not open a pipe for /bin/true on x.flac: " +
                      std::string(std::strerror(EMFILE)) + "\n");
}

TEST(RunTool, ReportsADeathBySignalWithWhatWasPrinted) {
  test::FakeTools tools;
  const std::string dying = tools.install("dying", "printf 'before'; kill -9 $$");
  const Result<ToolResult> result = runToolWithStatus(dying, {}, turns);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "before");
  EXPECT_EQ(result->exitStatus, -1);
}

TEST(RunTool, CopesWithChildrenReapedBehindItsBack) {
  test::FakeTools tools;
  const std::string tool = tools.install("tool", "printf 'out'; exit 4");
  // With SIGCHLD ignored the system reaps exited children itself.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGCHLD, &ignore, &previous);
  const Result<ToolResult> result = runToolWithStatus(tool, {}, turns);
  sigaction(SIGCHLD, &previous, nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "out");
  EXPECT_EQ(result->exitStatus, -1);  // not known any more
}

TEST(RunTool, StopsAToolThatRunsPastTheLimitAndLeavesNothingBehind) {
  test::FakeTools tools;
  const std::string hanging = tools.install("hanging", "printf 'started'; exec sleep 30");
  // Closing its pipes first must not make it look finished.
  const std::string closing = tools.install("closing", "exec >&- 2>&-; exec sleep 30");
  const int before = openDescriptorCount();
  EXPECT_FALSE(runToolWithStatus(hanging, {}, turns, kShortLimit));
  EXPECT_FALSE(runToolWithStatus(closing, {}, turns, kShortLimit));
  EXPECT_TRUE(noChildLeft());
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(RunTool, LeavesNoDescriptorOrZombieAfterOrdinaryRuns) {
  test::FakeTools tools;
  const std::string tool = tools.install("tool", "echo out; echo err >&2");
  const int before = openDescriptorCount();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(runTool(tool, {}, turns), "out\n");
  EXPECT_EQ(runTool(tools.folder() + "/missing", {}, turns), std::nullopt);
  EXPECT_EQ(openDescriptorCount(), before);
  EXPECT_TRUE(noChildLeft());
}

// The pipes named in a listing of descriptor links ("pipe:[inode]").
std::set<std::string> pipesNamedIn(const std::string& text) {
  std::set<std::string> pipes;
  // Each name is cut from its "p" up to and including the bracket: in "pipe:[123]" at 0 the
  // bracket is at 9, so 10 characters are taken. Moving on by one is enough to get past the match
  // just found.
  for (std::size_t at = 0; (at = text.find("pipe:[", at)) != std::string::npos; ++at) {
    pipes.insert(text.substr(at, text.find(']', at) - at + 1));
  }
  return pipes;
}

// Descriptors belong to the whole process, so this also sees pipes opened by a run on another
// thread.
std::set<std::string> ownPipes() {
  std::string links;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can close between being listed and being read; with an error code that gives an
    // empty link instead of an exception.
    std::error_code ec;
    links += std::filesystem::read_symlink(entry.path(), ec).string() + "\n";
  }
  return pipesNamedIn(links);
}

TEST(RunTool, AToolStartedDuringAnotherRunInheritsNoneOfItsPipes) {
  test::FakeTools tools;
  const std::string go = tools.folder() + "/go";
  const std::string started = tools.folder() + "/started";
  const std::string waiting =
      tools.install("waiting", "touch '" + started + "'\nwhile [ ! -e '" + go +
                                   "' ]; do sleep 0.01; done\necho finished");
  const std::string lister = tools.install("lister", "ls -l /proc/$$/fd");

  const std::set<std::string> before = ownPipes();
  std::optional<std::string> first;
  std::thread running([&] { first = runTool(waiting, {}, turns); });
  while (access(started.c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::set<std::string> runnersPipes;
  for (const std::string& pipe : ownPipes()) {
    if (before.count(pipe) == 0) runnersPipes.insert(pipe);
  }
  const std::optional<std::string> listing = runTool(lister, {}, turns);
  writeFile(go, "");
  running.join();

  EXPECT_EQ(runnersPipes.size(), 2U);  // the waiting run's two read ends
  ASSERT_TRUE(listing);
  for (const std::string& pipe : pipesNamedIn(*listing))
    EXPECT_EQ(runnersPipes.count(pipe), 0U) << pipe;
  EXPECT_EQ(first, "finished\n");
}

// The signals this process was started with ignored, as /proc shows them, less
// the two the server ignores for itself. A parent may have left signals
// ignored that no program can set back (a test runner ignores glibc's two
// internal ones); those reach a tool whatever the player does.
std::string inheritedIgnoredSignals() {
  std::istringstream status(test::readFile("/proc/self/status"));
  std::string line;
  unsigned long long ignored = 0;
  while (std::getline(status, line)) {
    // The mask is hexadecimal, with signal n at bit n - 1. It is the last word on the line, after
    // the seven characters of the label and a tab that stoull skips.
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  // Clears the two signals by that rule: SIGPIPE is 13 on Linux, so its bit is 12, or 0x1000.
  ignored &= ~((1ULL << (SIGPIPE - 1)) | (1ULL << (SIGXFSZ - 1)));
  // Sixteen hexadecimal digits and the closing NUL, the same width /proc prints, so the texts can
  // be compared directly.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", ignored);
  return text;
}

// The server ignores SIGPIPE and SIGXFSZ, catches SIGTERM and blocks signals
// on its threads, and a library may open a descriptor without close-on-exec;
// none of that reaches a tool. A tool runs a little nicer than the server.
TEST(RunTool, AToolStartsNicerWithDefaultSignalsAndOnlyItsOwnDescriptors) {
  const std::string ignoredAtStart = inheritedIgnoredSignals();
  const int toolNiceness = std::min(19, getpriority(PRIO_PROCESS, 0) + 5);
  test::FakeTools tools;
  const int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 3);
  const std::string reporter = tools.install(
      "reporter", "[ -e /proc/$$/fd/" + std::to_string(leaked) +
                      " ] && echo leaked; echo \"nice $(cut -d' ' -f19 /proc/$$/stat)\";"
                      " exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
  struct sigaction caught {};
  caught.sa_handler = [](int) {};
  sigemptyset(&caught.sa_mask);
  struct sigaction pipeBefore {
  }, sizeBefore{}, termBefore{};
  sigaction(SIGPIPE, nullptr, &pipeBefore);
  sigaction(SIGXFSZ, nullptr, &sizeBefore);
  sigaction(SIGTERM, &caught, &termBefore);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);

  const std::optional<std::string> report = runTool(reporter, {}, turns);

  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGPIPE, &pipeBefore, nullptr);
  sigaction(SIGXFSZ, &sizeBefore, nullptr);
  sigaction(SIGTERM, &termBefore, nullptr);
  close(leaked);
  EXPECT_EQ(report, "nice " + std::to_string(toolNiceness) +
                        "\nSigBlk:\t0000000000000000\nSigIgn:\t" + ignoredAtStart + "\n");
}

// Only the tool's own data limit is lowered, and a run needing more fails.
TEST(RunTool, AToolRunsUnderItsOwnDataLimit) {
  rlimit before{};
  getrlimit(RLIMIT_DATA, &before);
  test::FakeTools tools;
  const std::string reporter = tools.install("reporter", "ulimit -d");
  EXPECT_EQ(runTool(reporter, {}, turns), std::to_string(kToolDataLimit / 1024) + "\n");
  const std::string hungry =
      tools.install("hungry", "exec python3 -c 'b = bytearray(1 << 30); print(len(b))'");
  const Result<ToolResult> run = runToolWithStatus(hungry, {}, turns);
  ASSERT_TRUE(run.has_value());
  EXPECT_NE(run->exitStatus, 0);
  EXPECT_EQ(run->output, "");
  rlimit after{};
  getrlimit(RLIMIT_DATA, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

// A failed run is logged with the file it read: for ffmpeg that is the input
// after -i, not its output "pipe:1".
TEST(RunTool, AFailedRunIsLoggedWithItsInputFile) {
  test::FakeTools tools;
  const std::string failing = tools.install("failing", "echo 'broken input' >&2; exit 1");
  const std::string said = test::standardErrorOf([&] {
    EXPECT_TRUE(runToolWithStatus(failing, {"-v", "error", "-i", "/music/x.flac", "pipe:1"}, turns));
  });
  EXPECT_EQ(said, "quorvel: warn [media] " + failing +
                      " on /music/x.flac failed (exit status 1): broken input\n");
}

// Only a few large outputs are held at once: a run whose output grows past
// the mark waits for one of them to be let go, within its own time limit.
TEST(RunTool, LargeOutputsAreHeldAFewAtATime) {
  test::FakeTools tools;
  const std::string large =
      tools.install("large", "head -c " + std::to_string(kLargeToolOutput + 1) + " /dev/zero");
  std::vector<ToolResult> held;
  for (std::size_t i = 0; i < kLargeOutputsAtOnce; ++i) {
    Result<ToolResult> run = runToolWithStatus(large, {}, turns);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->output.size(), kLargeToolOutput + 1);
    held.push_back(std::move(*run));
  }
  EXPECT_FALSE(runToolWithStatus(large, {}, turns, kShortLimit)) << "no turn was left";
  // Small outputs need no turn.
  EXPECT_EQ(runTool(tools.install("small", "printf small"), {}, turns), "small");
  held.pop_back();
  const Result<ToolResult> after = runToolWithStatus(large, {}, turns, kShortLimit);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->output.size(), kLargeToolOutput + 1);
}

// Real numbers are cut towards zero, so 1.9 gives 1 and -1.9 gives -1. Texts may have blanks
// around them and one sign, but must otherwise be ASCII digits, so "44.1" and "1e3" give nothing
// although the same values as JSON numbers would. Both ends of the 64-bit range are accepted, and
// one step beyond gives nothing instead of wrapping or clamping.
TEST(IntValue, ReadsNumbersAndWholeNumberTexts) {
  using nlohmann::json;
  struct Case {
    json value;
    std::optional<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {1, 1},
      {-7, -7},
      {1.9, 1},
      {-1.9, -1},
      {true, 1},
      {false, 0},
      {"1", 1},
      {" 1 ", 1},
      {"\t\n44100\r\n", 44100},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {json(18446744073709551615ULL), std::nullopt},
      {1e300, std::nullopt},
      {"N/A", std::nullopt},
      {"44.1", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"1e3", std::nullopt},
      {"\u0661", std::nullopt},  // an Arabic-Indic digit is not ASCII
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(intValue(&c.value), c.expected) << c.value.dump();
  // A null pointer is accepted and differs from the JSON null in the table, so the result of a
  // failed lookup can be passed straight in.
  EXPECT_EQ(intValue(nullptr), std::nullopt);
}

}  // namespace
}  // namespace quorvel
