#pragma once
// What the window tests share: the real executable on a private Xvfb display
// (and, where a test asks for one, a private session bus), found by its
// title, keys and drags sent with xdotool, and a test page reporting back to
// a small listener of the test's own.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace quorvel::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Long enough for a slow CI machine; a window normally shows in about 1.5 s.
inline constexpr auto kPatience = seconds(60);

// The page colour, looked for on the screen.
inline constexpr unsigned long kPageRed = 18, kPageGreen = 52, kPagePurple = 86;

// Output and errors both go to the file, appended.
inline pid_t spawn(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::optional<std::string>>& env,
                   const std::string& outputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = spawnProcess(arguments, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process to end by itself; its exit status, or absent when it
// is still running after the patience (it is then killed).
inline std::optional<int> waitForExit(pid_t pid) {
  auto deadline = Clock::now() + kPatience;
  int status = 0;
  while (Clock::now() < deadline) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

// A private X server, so tests neither need nor disturb a real display.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string log =
        (fs::temp_directory_path() / ("quorvel-xvfb-" + std::to_string(getpid()) + ".log"))
            .string();
    pid_ = spawn({QUORVEL_XVFB_PATH, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                  "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                 {}, log);
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    unlink(log.c_str());
    if (number.empty()) return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    // The player's windows come and go on their own: one may be destroyed
    // between listing the windows and asking about it. Xlib's own handler
    // would end the test process on that BadWindow; the call just fails.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~VirtualDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

inline std::string windowTitle(Display* display, Window window) {
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// The mapped top-level windows with that title, or all of them (there is no
// window manager, so top-level windows are the root's children; menus too).
inline std::vector<Window> visibleWindows(Display* display,
                                          const std::optional<std::string>& title) {
  std::vector<Window> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
    return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable &&
        (!title || windowTitle(display, children[i]) == *title)) {
      found.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

inline std::optional<Window> waitForWindow(Display* display, const std::string& title) {
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    auto windows = visibleWindows(display, title);
    if (!windows.empty()) return windows.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// The top-level window of a process (its _NET_WM_PID), whatever its title.
inline std::optional<Window> windowOf(Display* display, pid_t pid) {
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  for (Window window : visibleWindows(display, std::nullopt)) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      unsigned long owner = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
      if (static_cast<pid_t>(owner) == pid) return window;
    }
  }
  return std::nullopt;
}

struct Size {
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

inline Point windowOrigin(Display* display, Window window) {
  Point origin;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &origin.x, &origin.y,
                        &child);
  return origin;
}

// 0 × 0 for a window that is gone.
inline Size windowSize(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
  return {attributes.width, attributes.height};
}

inline bool showsPageColour(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return ((pixel >> 16) & 0xff) == kPageRed && ((pixel >> 8) & 0xff) == kPageGreen &&
         (pixel & 0xff) == kPagePurple;
}

// What a window manager sends when the user clicks the close button.
inline void askToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The text on the clipboard, as another application would paste it.
inline std::string clipboardText(Display* display) {
  Window reader = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom property = XInternAtom(display, "QUORVEL_TEST_PASTE", False);
  XConvertSelection(display, clipboard, utf8, property, reader, CurrentTime);
  XFlush(display);
  std::string text;
  auto deadline = Clock::now() + seconds(10);
  while (Clock::now() < deadline) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, reader, SelectionNotify, &event)) {
      if (event.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, reader, property, 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        if (data != nullptr) {
          text.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        }
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(display, reader);
  return text;
}

// The loopback ports the process listens on, read from /proc.
inline std::set<int> listeningPorts(pid_t pid) {
  std::set<std::string> sockets;
  std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fdFolder, ec)) {
    std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state == "0A" && sockets.count(inode) != 0)
      ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return ports;
}

// Every process below `pid`, from the parent pid in each /proc/N/stat.
inline std::vector<pid_t> descendants(pid_t pid) {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  std::vector<pid_t> found;
  std::set<pid_t> tree{pid};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [child, parent] : parents) {
      if (tree.count(parent) != 0 && tree.insert(child).second) {
        found.push_back(child);
        grew = true;
      }
    }
  }
  return found;
}

// The environment a process started with.
inline std::map<std::string, std::string> environmentOf(pid_t pid) {
  std::map<std::string, std::string> environment;
  std::istringstream entries(readFile("/proc/" + std::to_string(pid) + "/environ"));
  std::string entry;
  while (std::getline(entries, entry, '\0')) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return environment;
}

// Collects the requests the test page sends back (its address, its size,
// what played) and answers each with an empty 204.
class ReportListener {
 public:
  ReportListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 64);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
  }
  ~ReportListener() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  ReportListener(const ReportListener&) = delete;
  ReportListener& operator=(const ReportListener&) = delete;

  int port() const { return port_; }

  std::string allReports() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& target : targets_) all += target + "\n";
    return all;
  }

  // The query of the first report that begins with `name` ("loaded" for
  // "/loaded?a=1&b=2", or "played?kind=mp3"), waiting for it.
  std::optional<std::map<std::string, std::string>> waitFor(
      const std::string& name, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    auto found = [&]() -> std::optional<std::map<std::string, std::string>> {
      for (const auto& target : targets_) {
        std::string prefix = "/" + name;
        if (target.rfind(prefix, 0) != 0) continue;
        char next = target.size() > prefix.size() ? target[prefix.size()] : '&';
        if (next == '?' || next == '&') return queryOf(target);
      }
      return std::nullopt;
    };
    std::optional<std::map<std::string, std::string>> result;
    arrived_.wait_for(lock, patience, [&] { return (result = found()).has_value(); });
    return result;
  }

 private:
  static std::map<std::string, std::string> queryOf(const std::string& target) {
    std::map<std::string, std::string> query;
    std::istringstream pairs(target.substr(target.find('?') + 1));
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
      auto eq = pair.find('=');
      query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    return query;
  }

  void acceptLoop() {
    while (!stopping_) {
      int connection = accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      std::string head;
      char buffer[4096];
      pollfd p{connection, POLLIN, 0};
      while (head.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 5000) > 0) {
        ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
      send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(connection);
      auto space = head.find(' ');
      auto end = head.find(' ', space + 1);
      if (space == std::string::npos || end == std::string::npos) continue;
      std::lock_guard lock(mutex_);
      targets_.push_back(head.substr(space + 1, end - space - 1));
      arrived_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> targets_;
};

// A page that fills the view with its colour and reports where it came from
// and how large the view is (again when it is resized); `script` runs after
// that.
inline std::string testPage(int reportPort, const std::string& script = {}) {
  return "<!doctype html><html><head><title>Quorvel</title><style>html,body{margin:0;height:100%;"
         "background:rgb(18,52,86)}</style></head><body><script>\n"
         "const report = (what) => fetch('http://127.0.0.1:" +
         std::to_string(reportPort) +
         "/' + what, {mode: 'no-cors'});\n"
         "report('loaded?port=' + location.port + '&path=' + location.pathname +\n"
         "       '&width=' + innerWidth + '&height=' + innerHeight);\n"
         "addEventListener('resize', () => report('resized?width=' + innerWidth));\n" +
         script + "</script></body></html>\n";
}

// A private session bus for one test: no services to start on demand, so
// nothing outlives the test, and no other test's player on it.
class SessionBus {
 public:
  SessionBus() {
    config_ = (fs::temp_directory_path() /
               ("quorvel-bus-" + std::to_string(getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".conf"))
                  .string();
    writeFile(config_,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid_ = spawn({"dbus-daemon", "--config-file=" + config_, "--nofork", "--nopidfile",
                  "--print-address=" + std::to_string(fds[1])},
                 {}, "/dev/null");
    close(fds[1]);
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(fds[0]);
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unlink(config_.c_str());
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Empty when the bus did not start.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string config_;
  std::string address_;
};

// One launch of the real executable with the window, in a home folder of
// its own; with no session bus unless the environment names one (so no
// helper outlives it).
class Player {
 public:
  Player(const std::string& displayName, const std::string& home, const std::string& executable,
         const std::optional<std::string>& distDirectory,
         std::map<std::string, std::optional<std::string>> extraEnvironment = {},
         const std::vector<std::string>& arguments = {})
      : output_(home + "/player-output.log") {
    fs::create_directories(home + "/run");
    chmod((home + "/run").c_str(), 0700);
    std::map<std::string, std::optional<std::string>> environment = {
        {"DISPLAY", displayName},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"GDK_BACKEND", "x11"},
        {"HOME", home},
        {"XDG_STATE_HOME", home + "/state"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_RUNTIME_DIR", home + "/run"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        {"GSETTINGS_BACKEND", "memory"},
        {"QUORVEL_DIST_DIR", distDirectory},
        {"QUORVEL_SIMULATION_DIR", home + "/Music"}};
    for (auto& [name, value] : extraEnvironment) environment[name] = value;
    std::vector<std::string> command = {executable};
    command.insert(command.end(), arguments.begin(), arguments.end());
    pid_ = spawn(command, environment, output_);
  }
  ~Player() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const { kill(pid_, number); }
  std::optional<int> waitForExit() {
    ended_ = true;
    return quorvel::test::waitForExit(pid_);
  }
  std::string output() const { return readFile(output_); }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

inline void xdotool(const VirtualDisplay& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {QUORVEL_XDOTOOL_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  pid_t pid = spawn(command, {{"DISPLAY", display.name()}}, "/dev/null");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitForExit(pid), 0) << "xdotool " << arguments.front();
}

class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(display.display(), nullptr) << "Xvfb did not start";
    writeFile(dist / "base.html", testPage(reports.port()));
  }

  // The player's window once it shows (0 when it never does).
  Window openedWindow(Player& player) {
    auto window = waitForWindow(display.display(), "Quorvel");
    EXPECT_TRUE(window) << player.output();
    return window.value_or(0);
  }

  // The size the window opens at on the sample pages; closed again at once.
  void sizeAtLaunch(Size& size) {
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u);
    size = windowSize(display.display(), window);
    askToClose(display.display(), window);
    ASSERT_EQ(player.waitForExit(), 0) << player.output();
  }

  VirtualDisplay display;
  ReportListener reports;
  TempDir home;
  TempDir dist;
};

}  // namespace quorvel::test
