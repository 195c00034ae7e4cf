#include "media/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "base/cores.h"
#include "base/deadline.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/waiting_client.h"
#include "catalogue/parallel_for.h"
#include "catalogue/resource_shortage.h"
#include "media/log_domain.h"
#include "names/text.h"

extern char** environ;

namespace quorvel {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDefaultSearchPath = "/usr/bin:/bin";
constexpr const char* kPackageFolders[] = {"/opt/homebrew/bin", "/usr/local/bin"};

// Both ends close-on-exec: a child spawned meanwhile by another thread must
// not inherit our write end, or our reader would never see the end of file.
Result<void> openPipe(Descriptor& readEnd, Descriptor& writeEnd, const std::string& run) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Failure::now("open a pipe for", run);
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  if (fcntl(readEnd.fd, F_SETFL, O_NONBLOCK) != 0) return Failure::now("open a pipe for", run);
  return {};
}

}  // namespace

ToolTurns::ToolTurns() : atOnce_(kToolRunsPerCore * usableCores()) {}

std::shared_ptr<const void> LargeOutputTurns::take(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(lock_);
  if (!free_.wait_until(guard, deadline, [this] { return held_ < kLargeOutputsAtOnce; })) {
    return nullptr;
  }
  ++held_;
  // The turn keeps the set alive: a result may outlive whatever made it.
  return std::shared_ptr<const void>(this,
                                     [self = shared_from_this()](const void*) { self->give(); });
}

void LargeOutputTurns::give() {
  {
    const std::lock_guard guard(lock_);
    --held_;
  }
  free_.notify_one();
}

bool ToolTurns::take(WaitingClient* client) {
  std::unique_lock guard(lock_);
  if (!waitForClient(
          guard, free_, [this] { return running_ < atOnce_; }, client))
    return false;
  ++running_;
  return true;
}

void ToolTurns::give() {
  {
    const std::lock_guard guard(lock_);
    --running_;
  }
  free_.notify_one();
}

namespace {

struct ToolTurn {
  ToolTurn(ToolTurns& turns, WaitingClient* client) : turns(turns), taken(turns.take(client)) {}
  ~ToolTurn() {
    if (taken) turns.give();
  }
  ToolTurns& turns;
  const bool taken;
  ToolTurn(const ToolTurn&) = delete;
  ToolTurn& operator=(const ToolTurn&) = delete;
};

// Of a tool's standard error only the start is kept, for the log line.
constexpr std::size_t kKeptErrorBytes = 512;

// One read per wake-up, so a child that never stops writing still meets the
// deadline; false once the pipe has reached its end (or failed). At most
// `limit` bytes are kept in all.
bool drainOnce(int fd, std::string& keep, std::size_t limit) {
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const auto room = limit - std::min(limit, keep.size());
      keep.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// A started child. Its pidfd, where the kernel has them, names this very
// process even after it was reaped elsewhere and its number reused.
struct Child {
  pid_t pid = -1;
  Descriptor pidfd;
  explicit Child(pid_t started) : pid(started) {
#ifdef SYS_pidfd_open
    pidfd.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#endif
  }
};

// Waits for the child to exit until the deadline: its exit code, -1 when it
// died by a signal or someone else reaped it (SIGCHLD ignored), absent when
// the deadline passed first. The pidfd lets poll do the waiting; without one,
// short naps between non-blocking waits stand in for it.
std::optional<int> exitCodeBefore(const Child& child, SteadyClock::time_point deadline) {
  int status = 0;
  auto nap = std::chrono::microseconds(100);
  while (true) {
    const pid_t reaped = waitpid(child.pid, &status, WNOHANG);
    if (reaped == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (reaped < 0 && errno == ECHILD) return -1;
    if (SteadyClock::now() >= deadline) return std::nullopt;
    if (child.pidfd.fd >= 0) {
      pollfd p{child.pidfd.fd, POLLIN, 0};
      poll(&p, 1, millisecondsUntil(deadline));
    } else {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
      usleep(static_cast<useconds_t>(std::max<long long>(0, std::min(nap, left).count())));
      nap = std::min(nap * 2, std::chrono::microseconds(20000));
    }
  }
}

void killAndReap(const Child& child) {
#ifdef SYS_pidfd_send_signal
  if (child.pidfd.fd < 0 ||
      syscall(SYS_pidfd_send_signal, child.pidfd.fd, SIGKILL, nullptr, 0) != 0) {
    kill(child.pid, SIGKILL);
  }
#else
  kill(child.pid, SIGKILL);
#endif
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Signals the server ignores for itself (a peer gone, a drop past the file
// size limit); a tool starts with their ordinary defaults instead.
constexpr int kDefaultedSignals[] = {SIGPIPE, SIGXFSZ};

// How much nicer than the server a tool runs: enough that a request's thread
// gets a core at once while a scan fills them all, little enough that a tool
// still gets its share on a machine kept busy by other work (its run bound
// is wall-clock time).
constexpr int kToolNicenessStep = 5;

// Runs in the child between vfork and execve, on the parent's stack and
// memory: only async-signal-safe calls, nothing written but `*execError`.
// Every signal was blocked before vfork, so no handler of ours can run here;
// each caught one is set back to its default before the mask is cleared.
[[noreturn]] void becomeTool(const char* path, char* const argv[], int outFd, int errFd,
                             const sigset_t& childMask, volatile int* execError) {
  struct sigaction current {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigaction(signal, nullptr, &current) != 0) continue;
    bool defaulted = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    for (const int listed : kDefaultedSignals) defaulted = defaulted || listed == signal;
    if (defaulted) sigaction(signal, &byDefault, nullptr);
  }
  const int targets[2] = {STDOUT_FILENO, STDERR_FILENO};
  const int sources[2] = {outFd, errFd};
  bool ready = true;
  for (int i = 0; i < 2 && ready; ++i) {
    // dup2 onto itself would leave close-on-exec set.
    ready = sources[i] == targets[i] ? fcntl(targets[i], F_SETFD, 0) == 0
                                     : dup2(sources[i], targets[i]) == targets[i];
  }
  if (ready) {
    // Whatever else is open (a descriptor a library opened without
    // close-on-exec) is not the tool's business.
#ifdef SYS_close_range
    syscall(SYS_close_range, 3U, ~0U, 0U);
#endif
    // Tools run behind the server's own threads: a scan may fill every core,
    // and the answers to the pages must not wait for it.
    setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + kToolNicenessStep);
    // The child's own limit (the server's stays as it is), applied to the
    // tool from execve on: a file made to need gigabytes fails its run.
    const rlimit data{kToolDataLimit, kToolDataLimit};
    setrlimit(RLIMIT_DATA, &data);
    // A tool ends with the thread that runs it (which waits for it to the
    // end): a player killed mid-scan leaves no hung tool behind for good.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigprocmask(SIG_SETMASK, &childMask, nullptr);
    execve(path, argv, environ);
  }
  *execError = errno != 0 ? errno : ENOEXEC;
  _exit(127);
}

// Starts the tool with its standard output and error on the given pipe ends:
// its process, or the errno value that says why it could not start.
//
// vfork rather than posix_spawn: the child borrows this thread's stack until
// execve, where glibc's posix_spawn maps and unmaps a stack for every run, and
// an unmap in a process whose threads run on many cores makes each of those
// cores flush its address translations (a scan starts a tool per file).
Result<pid_t> spawnChild(const std::string& executable, const std::vector<std::string>& arguments,
                         int outFd, int errFd, const std::string& run) {
  const char* const path = executable.c_str();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  char* const* const argumentList = argv.data();

  sigset_t all;
  sigfillset(&all);
  sigset_t ours;
  if (const int error = pthread_sigmask(SIG_SETMASK, &all, &ours)) {
    return Failure{"start", run, error};
  }
  // The server may block signals on its threads; the tool starts with none blocked.
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  volatile int execError = 0;
  // The analyzer allows only exec and _exit after vfork; becomeTool keeps to
  // async-signal-safe calls on memory prepared here, which is what vfork needs.
  const pid_t started = vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  if (started == 0) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
    becomeTool(path, argumentList, outFd, errFd, noneBlocked, &execError);
  }
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &ours, nullptr);

  if (started < 0) return Failure{"start", run, forkError};
  if (execError != 0) {
    int status = 0;
    while (waitpid(started, &status, 0) < 0 && errno == EINTR) {
    }
    return Failure{"start", run, execError};
  }
  return started;
}

// The first line of what the tool wrote to standard error.
std::string firstLine(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  return trim(line).empty() ? std::string("(nothing on standard error)") : trim(line);
}

// What a run was about, for the log: the file it read (the argument after
// "-i" where there is one, as for ffmpeg, whose last argument is its
// output), else its last argument.
std::string runDescription(const std::string& executable,
                           const std::vector<std::string>& arguments) {
  if (arguments.empty()) return executable;
  const auto input = std::find(arguments.begin(), arguments.end(), "-i");
  const std::string& file =
      input != arguments.end() && input + 1 != arguments.end() ? *(input + 1) : arguments.back();
  return executable + " on " + file;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a "-" but not a "+", so the sign is applied here.
  const bool negative = text.front() == '-';
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
  // Negated unsigned, since -2^63 has no positive counterpart.
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

std::vector<std::string> toolSearchFolders() {
  const char* path = std::getenv("PATH");
  std::vector<std::string> folders;
  for (const std::string_view folder :
       splitDroppingEmpty(path != nullptr ? path : kDefaultSearchPath, ':')) {
    folders.emplace_back(folder);
  }
  for (const char* folder : kPackageFolders) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.emplace_back(folder);
  }
  return folders;
}

std::optional<std::string> resolveTool(const std::string& name) {
  for (const std::string& folder : toolSearchFolders()) {
    std::string candidate = folder;
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

MediaTools mediaToolsOnPath() {
  // Said as the tools are chosen (once for each server), not at each run that lacks one.
  const auto sayMissing = [](const std::string& name) {
    std::string searched;
    for (const std::string& folder : toolSearchFolders()) {
      searched += (searched.empty() ? "" : ":") + folder;
    }
    log::warn(kMediaLog,
              name + " was not found in " + searched + "; tags, quality and artwork need it");
  };
  MediaTools tools{resolveTool("ffprobe"), resolveTool("ffmpeg")};
  if (!tools.ffprobe) sayMissing("ffprobe");
  if (!tools.ffmpeg) sayMissing("ffmpeg");
  return tools;
}

Result<ToolResult> runToolWithStatus(const std::string& executable,
                                     const std::vector<std::string>& arguments, ToolTurns& turns,
                                     std::chrono::milliseconds timeLimit, WaitingClient* client) {
  const std::string run = runDescription(executable, arguments);
  const ToolTurn turn(turns, client);
  // Nobody is left to use the result: nothing to say.
  if (!turn.taken) return Failure{"wait for a turn for", run, ECANCELED};
  const SteadyClock::time_point deadline = SteadyClock::now() + timeLimit;
  // Failures of ours (no pipe, no process, no poll) are said here, once.
  const auto failed = [](Failure failure) {
    log::warn(kMediaLog, "could not " + failure.text());
    return failure;
  };
  Descriptor outRead, outWrite, errRead, errWrite;
  if (Result<void> opened = openPipe(outRead, outWrite, run); !opened) {
    return failed(opened.failure());
  }
  if (Result<void> opened = openPipe(errRead, errWrite, run); !opened) {
    return failed(opened.failure());
  }
  const Result<pid_t> started = spawnChild(executable, arguments, outWrite.fd, errWrite.fd, run);
  if (!started) return failed(started.failure());
  const Child child(*started);
  outWrite.reset();
  errWrite.reset();

  // Both pipes are drained on this thread, so a child that floods standard
  // error never stalls on a full pipe while we wait for its standard output.
  ToolResult result;
  std::string errors;
  const auto timedOut = [&] {
    log::warn(kMediaLog,
              run + " ran past " + std::to_string(timeLimit.count()) + " ms and was stopped");
    return Failure{"finish", run, ETIME};
  };
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    pollfd watched[2];
    nfds_t count = 0;
    if (outRead.fd >= 0) watched[count++] = {outRead.fd, POLLIN, 0};
    if (errRead.fd >= 0) watched[count++] = {errRead.fd, POLLIN, 0};
    const int timeout = millisecondsUntil(deadline);
    if (timeout == 0) {
      killAndReap(child);
      return timedOut();
    }
    const int ready = poll(watched, count, timeout);
    if (ready < 0 && errno != EINTR) {
      Failure failure = Failure::now("wait for the output of", run);
      killAndReap(child);
      return failed(std::move(failure));
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const bool output = watched[i].fd == outRead.fd;
      Descriptor& pipe = output ? outRead : errRead;
      const bool open = output ? drainOnce(pipe.fd, result.output, std::string::npos)
                               : drainOnce(pipe.fd, errors, kKeptErrorBytes);
      if (!open) pipe.reset();
    }
    if (!result.largeOutputTurn && result.output.size() > kLargeToolOutput) {
      // Until a turn comes the tool waits on a full pipe.
      result.largeOutputTurn = turns.largeOutputs().take(deadline);
      if (!result.largeOutputTurn) {
        killAndReap(child);
        return timedOut();
      }
    }
    if (result.output.size() > kToolOutputLimit) {
      killAndReap(child);
      log::warn(kMediaLog, run + " wrote more than " + std::to_string(kToolOutputLimit) +
                               " bytes and was stopped");
      return Failure{"read", run, EFBIG};
    }
  }

  const std::optional<int> exitCode = exitCodeBefore(child, deadline);
  if (!exitCode) {
    killAndReap(child);
    return timedOut();
  }
  result.exitStatus = *exitCode;
  if (result.exitStatus != 0) {
    log::warn(kMediaLog, run + " failed (exit status " + std::to_string(result.exitStatus) +
                             "): " + firstLine(errors));
  }
  return result;
}

std::optional<std::string> runTool(const std::string& executable,
                                   const std::vector<std::string>& arguments, ToolTurns& turns,
                                   std::chrono::milliseconds timeLimit, WaitingClient* client) {
  Result<ToolResult> result = runToolWithStatus(executable, arguments, turns, timeLimit, client);
  if (!result) return std::nullopt;
  return std::move(result->output);
}

bool isToolInput(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isExecutableFile(const std::string& path) {
  return isToolInput(path) && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> reportArguments(std::string_view entries, const std::string& path,
                                         const std::vector<std::string>& selection) {
  std::vector<std::string> arguments = {"-v", "error"};
  arguments.insert(arguments.end(), selection.begin(), selection.end());
  for (const std::string_view piece : {std::string_view("-show_entries"), entries,
                                       std::string_view("-of"), std::string_view("json")}) {
    arguments.emplace_back(piece);
  }
  arguments.push_back(path);
  return arguments;
}

std::optional<std::int64_t> intValue(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_float()) {
    const double truncated = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 ||
        truncated < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
  }
  if (value->is_string()) return parseWholeNumber(trim(value->get_ref<const std::string&>()));
  return std::nullopt;
}

nlohmann::json parseToolReport(std::string_view output) {
  // Each text is cut as soon as it is parsed, so a report of a few megabytes
  // of tags never becomes a document as large again.
  const auto cutTexts = [](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::value && parsed.is_string()) {
      auto& text = parsed.get_ref<std::string&>();
      if (text.size() > kLongestReportText) {
        text.resize(cutAtCharacter(text, kLongestReportText).size());
        text.shrink_to_fit();
      }
    }
    return true;
  };
  return nlohmann::json::parse(output.begin(), output.end(), cutTexts, false);
}

const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const nlohmann::json* jsonObjectMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = jsonMember(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

const nlohmann::json* streamList(const nlohmann::json& report) {
  const nlohmann::json* streams = jsonMember(report, "streams");
  if (streams == nullptr || !streams->is_array()) return nullptr;
  for (const nlohmann::json& stream : *streams) {
    if (!stream.is_object()) return nullptr;
  }
  return streams;
}

bool isAttachedPicture(const nlohmann::json& stream) {
  const nlohmann::json* disposition = jsonObjectMember(stream, "disposition");
  return disposition != nullptr && intValue(jsonMember(*disposition, "attached_pic")) == 1;
}

}  // namespace quorvel
