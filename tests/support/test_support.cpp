/*
 * Gives the tests their surroundings: throwaway folders and environment values that are undone on
 * destruction, a small blocking HTTP client on the loopback address, capture of what code writes
 * to a descriptor, and the player itself run as a child process. A request is built as text, sent
 * by exchange on a connection of its own, and split up again by parseResponse. HeadlessServer
 * starts its child through spawnProcess, learns the port from the first line printed, and reaps
 * the child once. The environment and standard error belong to the whole process, so helpers that
 * change them affect other threads too.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvel::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
  // mkdtemp replaces the X's inside the string's own buffer, so pattern holds the real folder name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders left by a test removable again.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only on the next increment, so a folder opened up here can
    // still be walked. Links are left out because chmod follows them and would change a folder
    // outside this tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  // The walk visits what lies below the root but not the root itself.
  chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeScript(const std::string& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

// An absent value removes the variable for the scope. old_ stays empty only if the variable was
// unset before, so the destructor can tell unset from set to an empty string.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// Names compare without regard to case, and the first of several equal fields wins.
std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

// Without a blank line the whole text counts as head and the body stays empty; empty input leaves
// the status as HttpResponse initialises it.
HttpResponse parseResponse(const std::string& raw) {
  HttpResponse response;
  response.raw = raw;
  auto end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end);
  if (end != std::string::npos) response.body = raw.substr(end + 4);
  std::istringstream lines(head);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      response.statusLine = line;
      // "HTTP/1.1 " takes 9 characters, so in "HTTP/1.1 200 OK" the code starts at index 9, and 12
      // characters are the least that hold all three digits.
      if (line.size() >= 12) response.status = std::atoi(line.c_str() + 9);
      first = false;
      continue;
    }
    auto colon = line.find(": ");
    if (colon != std::string::npos)
      response.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return response;
}

int connectTo(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Tells which port the system chose for a socket bound to port 0; 0 means the question failed.
std::uint16_t portOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// Tries at least once, even with no patience, because the deadline is checked after a failed
// attempt. The caller owns the listening descriptor returned and frees the port by closing it.
int holdPort(std::uint16_t port, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  while (true) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets bind succeed while old connections of that port linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 8) == 0) {
      return fd;
    }
    close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Reads until the server closes the connection or the timeout runs out, so a connection kept open
// costs the full timeout. What arrived by then is returned either way.
std::string exchange(std::uint16_t port, const std::string& request,
                     std::chrono::milliseconds timeout) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A failed send ends only the sending: the server may have answered before it stopped taking
    // the request.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return received;
}

HttpResponse request(std::uint16_t port, const std::string& method, const std::string& target,
                     const std::vector<std::string>& headerLines, const std::string& body) {
  std::string text =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& line : headerLines) text += line + "\r\n";
  // Added only for a body that is not empty; a test that wants an explicit length of 0 passes it
  // among headerLines.
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  return parseResponse(
      quorvel::test::exchange(port, text));  // qualified: ADL would pick std::exchange
}

std::string writtenBy(const std::function<void(int fd)>& writer) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  // The writer needs its own thread: a socket holds a limited number of bytes, so a long answer
  // would block forever with nobody reading the other end.
  std::thread writing([&] {
    writer(ends[1]);
    // This close makes the read below return 0 and end its loop, so the writer must leave the
    // descriptor open.
    close(ends[1]);
  });
  std::string received;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  writing.join();
  close(ends[0]);
  return received;
}

std::string standardErrorOf(const std::function<void()>& calls) {
  const TempDir folder;
  const std::string path = folder / "stderr";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved = dup(STDERR_FILENO);
  // Redirects descriptor 2 itself, so output from C calls, streams and child processes is caught
  // alike.
  dup2(file, STDERR_FILENO);
  calls();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  return readFile(path);
}

std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // The programs a test starts listen where the system chooses unless the
  // test names a port: the preferred port stays free for the tests of it.
  merged["QUORVEL_PORT"] = "0";
  // Applied last, so a test can replace the port set above or, with an absent value, remove the
  // variable altogether.
  for (const auto& [name, value] : overrides) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

pid_t spawnProcess(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::optional<std::string>>& overrides,
                   const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> envStrings = environmentWith(overrides);
  std::vector<char*> envp;
  // envp and argv only point into envStrings and args, which must stay alive and unchanged until
  // the spawn call returns.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A name without a slash is looked up on PATH. The call returns its error number directly, so
  // any nonzero result is a failure.
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Returns once the child has printed a line, closed its output or used up 20 seconds.
HeadlessServer::HeadlessServer(std::map<std::string, std::optional<std::string>> env,
                               std::vector<std::string> extraArguments, std::string executable) {
  if (executable.empty()) executable = QUORVEL_EXE_PATH;
  std::vector<std::string> args = {executable, "--headless"};
  args.insert(args.end(), extraArguments.begin(), extraArguments.end());

  char stderrTemplate[] = "/tmp/quorvel-stderr-XXXXXX";
  int errFd = mkstemp(stderrTemplate);
  stderrPath_ = stderrTemplate;
  int outPipe[2];
  if (pipe(outPipe) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  // Standard error goes to a file, which cannot fill up and stall the child as an unread pipe
  // would.
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  pid_ = spawnProcess(args, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept this write end, a child that ended early would never show as end of
  // file.
  close(outPipe[1]);
  close(errFd);
  if (pid_ < 0) {
    close(outPipe[0]);
    return;
  }
  // Read the first line (the address) or until the process ends.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{outPipe[0], POLLIN, 0};
    // Waits in slices of 200 ms so that the deadline is looked at even when nothing arrives.
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(outPipe[0], &c, 1);
    if (n <= 0) break;
    stdout_.push_back(c);
    if (c == '\n') break;
  }
  close(outPipe[0]);
  address_ = stdout_;
  while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
    address_.pop_back();
  const std::string prefix = "http://127.0.0.1:";
  if (address_.rfind(prefix, 0) == 0)
    port_ = static_cast<std::uint16_t>(std::atoi(address_.c_str() + prefix.size()));
}

HeadlessServer::~HeadlessServer() {
  if (pid_ > 0 && !reaped_) stop(SIGKILL);
  if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

// A child can be waited for only once, so the first result is kept and repeated. A normal end
// gives its exit code, a signal 128 plus its number: SIGKILL gives 137.
int HeadlessServer::wait() {
  if (pid_ <= 0) return -1;
  if (reaped_) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

int HeadlessServer::stop(int signal) {
  if (pid_ <= 0) return -1;
  // After reaping, the system may give the same pid to another process, so no signal is sent then.
  if (!reaped_) kill(pid_, signal);
  return wait();
}

std::string HeadlessServer::standardError() { return readFile(stderrPath_); }

void writeSamplePages(const std::string& distDirectory) {
  writeFile(distDirectory + "/base.html", "<!doctype html><title>Quorvel</title><p>player</p>\n");
  writeFile(distDirectory + "/library.html", "<!doctype html><p>library</p>\n");
  writeFile(distDirectory + "/assets/app.js", "console.log('quorvel');\n");
  writeFile(distDirectory + "/assets/style.css", "body{margin:0}\n");
}

// Made at most once per process and shared by its tests. An empty string means the making failed,
// and that result is kept too.
std::string fixtureLibrary() {
  static const std::string library = [] {
    const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/scripts/make-library";
    // Named after the script's text, so an edited script makes a fresh copy.
    const std::string path = std::string(QUORVEL_BINARY_DIR) + "/test-library-" +
                             std::to_string(std::hash<std::string>{}(readFile(script)));
    std::error_code ec;
    if (fs::exists(path + "/.complete", ec)) return path;
    // Test programs run side by side: one of them writes the library while the
    // others wait on the lock (a dozen copies made at once starve a small
    // machine). Should the lock be unavailable, each writes its own copy and
    // the first to rename it into place wins.
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) {
      while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    struct LockRelease {
      int fd;
      ~LockRelease() {
        // Closing the descriptor drops the lock, on each way out of the lambda.
        if (fd >= 0) close(fd);
      }
    } release{lock};
    // Another program may have finished the library while this one waited for the lock.
    if (fs::exists(path + "/.complete", ec)) return path;
    std::string scratch = path + ".XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) return std::string();
    const std::string command = "'" + script + "' '" + scratch + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
      fs::remove_all(scratch, ec);
      return std::string();
    }
    // Written last, so a folder with this marker holds a finished library.
    writeFile(scratch + "/.complete", "");
    // The scratch folder lies beside its target, so the rename puts it in place in one step. It
    // fails if a filled folder is already there, and this copy is then dropped.
    if (rename(scratch.c_str(), path.c_str()) != 0) fs::remove_all(scratch, ec);
    return fs::exists(path + "/.complete", ec) ? path : std::string();
  }();
  return library;
}

}  // namespace quorvel::test
