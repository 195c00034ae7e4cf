#pragma once
// Shared test fixtures: temporary folders, fake tools, environment overrides,
// a raw HTTP client over loopback and the real executable run headless.

#include <spawn.h>
#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes a file, creating missing parent folders.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// Writes an executable shell script (a fake tool).
void writeScript(const std::string& path, const std::string& body);

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct HttpResponse {
  int status = 0;
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;  // as on the wire
  std::string body;
  std::string raw;
  // First header with that name, compared without case.
  std::optional<std::string> header(const std::string& name) const;
};

// Parses a raw response (head and whatever followed it).
HttpResponse parseResponse(const std::string& raw);

// Connects to 127.0.0.1:port, sends the bytes, reads until the server closes
// (or the time-out passes) and returns everything received.
std::string exchange(std::uint16_t port, const std::string& request,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
// A request with the given method and target and the extra header lines
// ("Name: value"), then parsed.
HttpResponse request(std::uint16_t port, const std::string& method, const std::string& target,
                     const std::vector<std::string>& headerLines = {},
                     const std::string& body = {});
// The local port a socket is bound to (0 when it cannot be read).
std::uint16_t portOf(int fd);
// A connected socket to 127.0.0.1:port, or -1.
int connectTo(std::uint16_t port);

// A socket listening on 127.0.0.1:port, or -1 when the port stays taken for
// the whole patience. Other tests' servers take the preferred port for a
// moment too, so trying again for a while tells them from a lasting holder.
int holdPort(std::uint16_t port, std::chrono::milliseconds patience = {});

// Runs the writer on one end of a fresh socket pair (on its own thread, so a
// large answer cannot fill the pair's buffer) and returns every byte it wrote.
std::string writtenBy(const std::function<void(int fd)>& writer);

// What the calls write to this process's standard error, taken through a file.
std::string standardErrorOf(const std::function<void()>& calls);

// The test's own environment ("NAME=value" entries) with the overrides
// applied (a nullopt value unsets). QUORVEL_PORT is 0 unless overridden, so
// the programs tests start never take the preferred port.
std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& overrides);

// Starts the program (arguments[0], looked up on PATH when it has no "/")
// with the test's environment plus the overrides and the given file actions
// (null for none); the child's process id, or -1.
pid_t spawnProcess(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::optional<std::string>>& overrides,
                   const posix_spawn_file_actions_t* actions);

// The real executable run with --headless. The environment is the test's own
// plus the given overrides (a nullopt value unsets). `executable` names
// another copy of the program (empty: the build's own).
class HeadlessServer {
 public:
  explicit HeadlessServer(std::map<std::string, std::optional<std::string>> env,
                          std::vector<std::string> extraArguments = {},
                          std::string executable = {});
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  bool started() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  // Sends the signal and waits; the exit status (or 128 + signal).
  int stop(int signal = 15);
  // Waits for the process to end by itself; its exit status.
  int wait();
  const std::string& standardOutput() const { return stdout_; }
  std::string standardError();

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string address_;
  std::string stdout_;
  std::string stderrPath_;
  int status_ = -1;
  bool reaped_ = false;
};

// The test library of scripts/make-library (its header lists the files),
// written with the real ffmpeg once per build tree and version of the script
// and shared by the test programs; empty text when it could not be made.
std::string fixtureLibrary();

// A small folder of built pages: base.html and a few assets.
void writeSamplePages(const std::string& distDirectory);

}  // namespace quorvel::test
