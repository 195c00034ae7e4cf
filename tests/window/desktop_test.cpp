// The player window among other desktop programs: drags from another
// application, the session's one player, the media controls over a private
// session bus, state that outlives the port, the title, signals, and the
// desktop's music folder.
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "window/remembered_state.h"
#include "window/window_fixture.h"

namespace quorvel::test {
namespace {

struct Ran {
  int status = -1;
  std::string output;
};

// Runs a command to its end, with its output and errors.
Ran run(const std::vector<std::string>& command,
        const std::map<std::string, std::optional<std::string>>& env, const std::string& scratch) {
  const std::string log = scratch + "/command-output.log";
  unlink(log.c_str());
  pid_t pid = spawn(command, env, log);
  Ran ran;
  ran.status = waitForExit(pid).value_or(-1);
  ran.output = readFile(log);
  return ran;
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds patience = kPatience) {
  auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// A sine tone with a title tag, made by the real ffmpeg; with a cover, a
// small picture attached to the file.
void makeTone(const std::string& path, const std::string& title, int seconds, bool cover = false) {
  fs::create_directories(fs::path(path).parent_path());
  std::vector<std::string> command = {
      "ffmpeg", "-nostdin", "-loglevel",
      "error",  "-y",       "-f",
      "lavfi",  "-i",       "sine=frequency=440:duration=" + std::to_string(seconds)};
  if (cover) {
    for (const char* part :
         {"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-map", "0:a", "-map", "1:v", "-frames:v",
          "1", "-c:v", "png", "-disposition:v", "attached_pic"}) {
      command.emplace_back(part);
    }
  }
  for (const std::string& part : {std::string("-metadata"), "title=" + title,
                                  std::string("-metadata"), std::string("artist=Test Act"), path}) {
    command.push_back(part);
  }
  pid_t encoder = spawn(command, {}, "/dev/null");
  ASSERT_EQ(waitForExit(encoder), 0) << path;
}

// The top-level window shown over all others (the root's last mapped child).
Window topWindow(Display* display) {
  std::vector<Window> shown = visibleWindows(display, std::nullopt);
  return shown.empty() ? 0 : shown.back();
}

std::vector<std::string> storedDrops(const std::string& home) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(
           home + "/data/quorvel-player/dropped", error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}


std::vector<std::string> droppedTitles(const std::string& home) {
  std::vector<std::string> titles;
  nlohmann::json state = rememberedState(home);
  if (!state.contains("dropped") || !state["dropped"].is_array()) return titles;
  for (const auto& track : state["dropped"]) {
    if (track.is_object() && track.contains("title") && track["title"].is_string())
      titles.push_back(track["title"].get<std::string>());
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

// Clients that keep asking a server for a page it does not have, each
// again as soon as it is answered, until they go.
class BusyClients {
 public:
  explicit BusyClients(std::uint16_t port) {
    for (int i = 0; i < 8; ++i) {
      clients_.emplace_back([this, port] {
        while (!ending_) {
          if (request(port, "GET", "/no-such-page").status == 404) {
            ++answered_;
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
      });
    }
  }
  ~BusyClients() {
    ending_ = true;
    for (auto& client : clients_) client.join();
  }
  BusyClients(const BusyClients&) = delete;
  BusyClients& operator=(const BusyClients&) = delete;

  int answered() const { return answered_; }

 private:
  std::atomic<bool> ending_{false};
  std::atomic<int> answered_{0};
  std::vector<std::thread> clients_;
};

class Desktop : public PlayerWindow {
 protected:
  void SetUp() override {
    PlayerWindow::SetUp();
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(fs::exists(std::string(QUORVEL_PAGES_DIR) + "/base.html"))
        << "the player pages are not built (make web builds them)";
    fs::create_directories(home / "Music");
  }

  std::map<std::string, std::optional<std::string>> onTheBus(
      std::map<std::string, std::optional<std::string>> more = {}) const {
    more["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    return more;
  }

  // The real player pages, as built for the window; at debug, so that a
  // failure's output has the pages' console (a track that would not play,
  // the files the host handed in) beside the host's own lines.
  std::unique_ptr<Player> launchWithPages(const std::vector<std::string>& arguments = {}) {
    return std::make_unique<Player>(display.name(), home.path(), QUORVEL_EXE_PATH,
                                    QUORVEL_PAGES_DIR, onTheBus({{"QUORVEL_LOG", "debug"}}),
                                    arguments);
  }

  Window shownWindow(Player& player) {
    std::optional<Window> window;
    eventually([&] { return (window = windowOf(display.display(), player.pid())).has_value(); });
    EXPECT_TRUE(window) << player.output();
    return window.value_or(0);
  }

  Ran busctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"busctl", "--user"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, home.path());
  }
  // busctl's text for one property ('s "Quorvel"'), empty when unreadable.
  std::string mpris(const std::string& interface, const std::string& property) {
    Ran ran = busctl({"get-property", "org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                      interface, property});
    if (ran.status != 0) return "";
    while (!ran.output.empty() && ran.output.back() == '\n') ran.output.pop_back();
    return ran.output;
  }
  std::string playerProperty(const std::string& property) {
    return mpris("org.mpris.MediaPlayer2.Player", property);
  }
  bool playerCall(const std::vector<std::string>& method) {
    std::vector<std::string> arguments = {"call", "org.mpris.MediaPlayer2.quorvel",
                                          "/org/mpris/MediaPlayer2",
                                          "org.mpris.MediaPlayer2.Player"};
    arguments.insert(arguments.end(), method.begin(), method.end());
    return busctl(arguments).status == 0;
  }
  // Position in microseconds, -1 when unreadable.
  long long position() {
    std::string text = playerProperty("Position");
    return text.rfind("x ", 0) == 0 ? std::stoll(text.substr(2)) : -1;
  }
  // The current track's MPRIS identifier, from the Metadata.
  std::string trackId() {
    std::string metadata = playerProperty("Metadata");
    auto at = metadata.find("\"mpris:trackid\" o \"");
    if (at == std::string::npos) return "";
    at += 19;
    return metadata.substr(at, metadata.find('"', at) - at);
  }

  // A drag from a second GTK 4 application, pressed in its window and let go
  // over the player's, as a user drags from a file manager.
  void dragIntoPlayer(Window player, const std::vector<std::string>& offer,
                      std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    std::vector<std::string> command = {QUORVEL_DRAG_SOURCE_PATH};
    command.insert(command.end(), offer.begin(), offer.end());
    pid_t source = spawn(command,
                         {{"DISPLAY", display.name()},
                          {"GDK_BACKEND", "x11"},
                          {"GTK_A11Y", "none"},
                          {"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                         home / "drag-source.log");
    ASSERT_GT(source, 0);
    std::optional<Window> sourceWindow;
    ASSERT_TRUE(eventually([&] {
      return (sourceWindow = windowOf(display.display(), source)).has_value();
    })) << readFile(home / "drag-source.log");
    // Both windows without a window manager: the source at the top left,
    // the player in the middle of the screen; the press is where only the
    // source is.
    Point from = windowOrigin(display.display(), *sourceWindow);
    Point to = windowOrigin(display.display(), player);
    Size size = windowSize(display.display(), player);
    const int targetX = to.x + size.width / 2;
    const int targetY = to.y + size.height / 2;
    xdotool(display,
            {"mousemove", "--sync", std::to_string(from.x + 20), std::to_string(from.y + 20)});
    xdotool(display, {"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
      const int x = from.x + 20 + (targetX - from.x - 20) * step / 10;
      const int y = from.y + 20 + (targetY - from.y - 20) * step / 10;
      xdotool(display, {"mousemove", std::to_string(x), std::to_string(y)});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // A last small move over the target lets it answer before the release.
    xdotool(display, {"mousemove", std::to_string(targetX + 3), std::to_string(targetY + 3)});
    std::this_thread::sleep_for(settle);
    xdotool(display, {"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(source, SIGTERM);
    waitForExit(source);
  }

  // A drag that has done its work once `done` holds. On a loaded machine
  // the button can be let go before the player has answered the source
  // over the target, and the source then cancels the drop: the drag is made
  // again, with longer for the answer. Dropping the same files twice stores
  // and lists them once, so a second drag cannot hide a fault.
  bool draggedUntil(Window player, const std::vector<std::string>& offer,
                    const std::function<bool()>& done) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      dragIntoPlayer(player, offer, std::chrono::milliseconds(300 * attempt * attempt));
      if (eventually(done, attempt < 3 ? seconds(20) : kPatience)) return true;
    }
    ADD_FAILURE() << "the drag source said: " << readFile(home / "drag-source.log");
    return false;
  }

  // The test page has been loaded this many times (the listener keeps the
  // reports of every launch).
  bool pageLoaded(int times) {
    return eventually([&] {
      const std::string all = reports.allReports();
      int loaded = 0;
      for (auto at = all.find("/loaded?"); at != std::string::npos;
           at = all.find("/loaded?", at + 1))
        ++loaded;
      return loaded >= times;
    });
  }

  SessionBus bus;
};

TEST_F(Desktop, FilesAndFoldersDraggedFromAnotherApplicationAreStoredAndListed) {
  TempDir files;
  // Long enough to be still playing when a slow machine has finished the drags.
  makeTone(files / "loose.ogg", "Loose Tone", 120);
  makeTone(files / "first.mp3", "First of Two", 120);
  makeTone(files / "second.flac", "Second of Two", 120);
  makeTone(files / "Album/01 Opening.flac", "Opening", 120);
  makeTone(files / "Album/Disc 2/02 Closing.mp3", "Closing", 120);
  writeFile(files / "Album/notes.txt", "not music\n");
  writeFile(files / "Album/.hidden.mp3", "litter\n");

  auto player = launchWithPages();
  Window window = shownWindow(*player);
  ASSERT_NE(window, 0u);
  // The pages report their player once they are ready.
  ASSERT_TRUE(eventually([&] { return playerProperty("Volume") == "d 0.8"; }))
      << "the pages never reported; " << player->output();

  // One file, as a file list.
  EXPECT_TRUE(draggedUntil(window, {files / "loose.ogg"},
                          [&] { return storedDrops(home.path()).size() == 1; }))
      << player->output();
  // Two files, offered as text/uri-list only.
  EXPECT_TRUE(draggedUntil(window, {"--uri-list", files / "first.mp3", files / "second.flac"},
                          [&] { return storedDrops(home.path()).size() == 3; }))
      << player->output();
  // A folder: its audio files, recursively; the rest stays behind.
  EXPECT_TRUE(draggedUntil(window, {files / "Album"},
                          [&] { return storedDrops(home.path()).size() == 5; }))
      << player->output();

  const std::vector<std::string> listed = {"Closing", "First of Two", "Loose Tone", "Opening",
                                           "Second of Two"};
  EXPECT_TRUE(eventually([&] { return droppedTitles(home.path()) == listed; }))
      << rememberedState(home.path()).dump();
  std::vector<std::string> stored = storedDrops(home.path());
  for (const auto& name : stored)
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{16}\\.(ogg|mp3|flac)"))) << name;
  // Each drop plays its first file, as a drop in the page does: last, the
  // folder's first. The window is still the player (no file: page replaced it).
  EXPECT_TRUE(eventually([&] {
    return playerProperty("PlaybackStatus") == "s \"Playing\"" &&
           playerProperty("Metadata").find("\"xesam:title\" s \"Opening\"") != std::string::npos;
  })) << playerProperty("PlaybackStatus")
      << playerProperty("Metadata");
  EXPECT_EQ(visibleWindows(display.display(), std::nullopt).size(), 1u);
  player->signal(SIGTERM);
  EXPECT_EQ(player->waitForExit(), 0) << player->output();
}

TEST_F(Desktop, TheViewStaysOnThePlayersOwnPages) {
  // A navigation elsewhere (a file:, another port) and a new window are
  // refused; the page goes on running and says so.
  writeFile(dist / "base.html",
            testPage(reports.port(),
                     "setTimeout(() => { location.href = 'file:///etc/hostname'; }, 300);\n"
                     "setTimeout(() => { location.href = 'http://127.0.0.1:" +
                         std::to_string(reports.port()) +
                         "/navigated'; }, 600);\n"
                         "setTimeout(() => { window.open('http://127.0.0.1:" +
                         std::to_string(reports.port()) +
                         "/opened'); }, 900);\n"
                         "setTimeout(() => report('stayed?path=' + location.pathname + "
                         "'&session=' + ('mediaSession' in navigator)), 2500);\n"));
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), onTheBus());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  auto stayed = reports.waitFor("stayed");
  ASSERT_TRUE(stayed) << reports.allReports() << player.output();
  EXPECT_EQ((*stayed)["path"], "/base.html");
  // The engine's own media session is off: the host's media controls are the only ones.
  EXPECT_EQ((*stayed)["session"], "false");
  const std::string all = reports.allReports();
  EXPECT_EQ(all.find("/navigated"), std::string::npos) << all;
  EXPECT_EQ(all.find("/opened"), std::string::npos) << all;
  EXPECT_EQ(visibleWindows(display.display(), std::nullopt).size(), 1u);
  askToClose(display.display(), window);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

TEST_F(Desktop, WebLinksTheUserOpensGoToTheBrowser) {
  // A browser of the test's own, the desktop's default for web addresses.
  const std::string opened = home / "opened.txt";
  writeFile(home / "data/applications/test-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Browser\n"
            "Exec=/bin/sh -c 'echo \"$1\" >> " +
                opened +
                "' sh %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  writeFile(home / "config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
            "x-scheme-handler/https=test-browser.desktop\n");
  const std::pair<const char*, const char*> links[] = {
      {"https://example.invalid/same-window", ""}, {"http://example.invalid/new-window", "_blank"}};
  int launches = 0;
  for (const auto& [address, target] : links) {
    writeFile(dist / "base.html",
              testPage(reports.port(), std::string("document.body.innerHTML = '<a href=\"") +
                                           address + "\" target=\"" + target +
                                           "\" style=\"display:block;height:100vh\">link</a>';\n"));
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), onTheBus());
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(pageLoaded(++launches)) << player.output();
    xdotool(display, {"mousemove", "--window", std::to_string(window), "640", "400", "click", "1"});
    EXPECT_TRUE(eventually([&] { return readFile(opened).find(address) != std::string::npos; }))
        << address << ": " << readFile(opened) << player.output();
    // The player stays on its page, in its one window.
    EXPECT_EQ(visibleWindows(display.display(), std::nullopt).size(), 1u);
    askToClose(display.display(), window);
    EXPECT_EQ(player.waitForExit(), 0) << player.output();
  }
}

// An exported playlist: a file the pages make themselves, saved in the
// download folder under its name, a second one beside it rather than over it.
TEST_F(Desktop, AFileThePagesSaveGoesToTheDownloadFolder) {
  writeFile(dist / "base.html",
            testPage(reports.port(),
                     "const link = document.createElement('a');\n"
                     "link.href = URL.createObjectURL(new Blob(['#EXTM3U\\nA/b.flac\\n']));\n"
                     "link.download = 'Road Trip.m3u8';\n"
                     "link.textContent = 'export';\n"
                     "link.style = 'display:block;height:100vh';\n"
                     "document.body.append(link);\n"));
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), onTheBus());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(pageLoaded(1)) << player.output();
  const std::string first = home / "Downloads/Road Trip.m3u8";
  const std::string second = home / "Downloads/Road Trip (2).m3u8";
  xdotool(display, {"mousemove", "--window", std::to_string(window), "640", "400", "click", "1"});
  EXPECT_TRUE(eventually([&] { return readFile(first) == "#EXTM3U\nA/b.flac\n"; })) << player.output();
  xdotool(display, {"mousemove", "--window", std::to_string(window), "640", "400", "click", "1"});
  EXPECT_TRUE(eventually([&] { return readFile(second) == "#EXTM3U\nA/b.flac\n"; })) << player.output();
  EXPECT_EQ(visibleWindows(display.display(), std::nullopt).size(), 1u);
  askToClose(display.display(), window);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

TEST_F(Desktop, ASecondLaunchRaisesTheFirstHandsOverItsFilesAndEndsWithStatusZero) {
  TempDir files;
  makeTone(files / "handed over.opus", "Handed Over", 3);
  auto first = launchWithPages();
  Window window = shownWindow(*first);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(eventually([&] { return playerProperty("Volume") == "d 0.8"; })) << first->output();

  Player again(display.name(), home.path(), QUORVEL_EXE_PATH, QUORVEL_PAGES_DIR, onTheBus());
  EXPECT_EQ(again.waitForExit(), 0) << again.output();
  // As a file manager's "Open With" passes it: a file: URI.
  Player withFile(display.name(), home.path(), QUORVEL_EXE_PATH, QUORVEL_PAGES_DIR, onTheBus(),
                  {"file://" + (files / "handed%20over.opus")});
  EXPECT_EQ(withFile.waitForExit(), 0) << withFile.output();

  EXPECT_TRUE(eventually([&] {
    return droppedTitles(home.path()) == std::vector<std::string>{"Handed Over"};
  })) << rememberedState(home.path()).dump()
      << first->output();
  EXPECT_EQ(storedDrops(home.path()).size(), 1u);
  // One player: one window, one server.
  EXPECT_EQ(visibleWindows(display.display(), std::nullopt).size(), 1u);
  EXPECT_EQ(listeningPorts(first->pid()).size(), 1u);
  first->signal(SIGINT);
  EXPECT_EQ(first->waitForExit(), 0) << first->output();
}

TEST_F(Desktop, MediaControlsFollowThePagesAndTheStateOutlivesThePort) {
  TempDir files;
  makeTone(files / "remembered.flac", "Remembered Tone", 60, true);
  int firstPort = 0;
  {
    // Launched with a file: it is dropped in and plays.
    auto player = launchWithPages({files / "remembered.flac"});
    Window window = shownWindow(*player);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(mpris("org.mpris.MediaPlayer2", "Identity"), "s \"Quorvel\"");
    EXPECT_EQ(mpris("org.mpris.MediaPlayer2", "DesktopEntry"), "s \"org.quorvel.Quorvel\"");
    EXPECT_EQ(mpris("org.mpris.MediaPlayer2", "CanRaise"), "b true");
    EXPECT_EQ(mpris("org.mpris.MediaPlayer2", "SupportedMimeTypes"),
              R"(as 10 "audio/flac" "audio/mpeg" "audio/mp4" "audio/aac" "audio/ogg" "audio/wav" )"
              R"("audio/aiff" "audio/opus" "audio/x-wav" "audio/x-aiff")");
    ASSERT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Playing\""; }))
        << playerProperty("PlaybackStatus") << player->output();
    std::string metadata = playerProperty("Metadata");
    EXPECT_NE(metadata.find("\"xesam:title\" s \"Remembered Tone\""), std::string::npos)
        << metadata;
    EXPECT_TRUE(eventually([&] {
      return (metadata = playerProperty("Metadata")).find("\"mpris:artUrl\" s \"file://") !=
             std::string::npos;
    })) << metadata;
    // The window's title follows the page's, which names the playing track,
    // as plain text: without the isolates the page puts around the name.
    EXPECT_TRUE(eventually([&] {
      return windowTitle(display.display(), window) == "Remembered Tone \u2014 Test Act \u00b7 Quorvel";
    })) << windowTitle(display.display(), window);

    ASSERT_TRUE(playerCall({"PlayPause"}));
    EXPECT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Paused\""; }));
    ASSERT_TRUE(playerCall({"SetPosition", "ox", trackId(), "20000000"}));
    EXPECT_TRUE(eventually([&] { return position() >= 19'500'000 && position() <= 21'000'000; }))
        << position();
    // A position for some other track is ignored.
    ASSERT_TRUE(playerCall({"SetPosition", "ox", "/org/quorvel/Quorvel/track/other", "1000000"}));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_GE(position(), 19'500'000);
    ASSERT_EQ(busctl({"set-property", "org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                      "org.mpris.MediaPlayer2.Player", "Volume", "d", "0.25"})
                  .status,
              0);
    EXPECT_TRUE(eventually([&] { return playerProperty("Volume") == "d 0.25"; }))
        << playerProperty("Volume");

    // Raise brings the player back over another window.
    Window cover = XCreateSimpleWindow(display.display(), DefaultRootWindow(display.display()), 0,
                                       0, 1600, 1000, 0, 0, 0);
    XMapRaised(display.display(), cover);
    XFlush(display.display());
    ASSERT_TRUE(eventually([&] { return topWindow(display.display()) == cover; }));
    ASSERT_EQ(busctl({"call", "org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                      "org.mpris.MediaPlayer2", "Raise"})
                  .status,
              0);
    EXPECT_TRUE(eventually([&] { return topWindow(display.display()) == window; }));
    XDestroyWindow(display.display(), cover);
    XFlush(display.display());

    firstPort = *listeningPorts(player->pid()).begin();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(), 0) << player->output();
  }

  // Again, on another port: the remembered track, position and volume are
  // there, and Play at once plays that track.
  const int holder = holdPort(static_cast<std::uint16_t>(firstPort), std::chrono::seconds(30));
  ASSERT_GE(holder, 0);
  auto player = launchWithPages();
  ASSERT_TRUE(eventually([&] { return !mpris("org.mpris.MediaPlayer2", "Identity").empty(); }))
      << player->output();
  ASSERT_TRUE(playerCall({"Play"}));
  EXPECT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Playing\""; }))
      << playerProperty("PlaybackStatus") << player->output();
  EXPECT_NE(playerProperty("Metadata").find("Remembered Tone"), std::string::npos);
  EXPECT_GE(position(), 19'000'000);
  EXPECT_EQ(playerProperty("Volume"), "d 0.25");
  EXPECT_NE(*listeningPorts(player->pid()).begin(), firstPort);
  EXPECT_EQ(droppedTitles(home.path()), std::vector<std::string>{"Remembered Tone"});
  player->signal(SIGTERM);
  EXPECT_EQ(player->waitForExit(), 0) << player->output();
  close(holder);
}

// The pages' process ending under the window (a crash, the system's memory
// killer) is said in the log and the pages are loaded again: the player
// plays on from what it remembered, rather than staying an empty window.
TEST_F(Desktop, ThePagesComeBackWhenTheirProcessEnds) {
  TempDir files;
  makeTone(files / "kept.flac", "Kept Tone", 60);
  auto player = launchWithPages({files / "kept.flac"});
  ASSERT_NE(shownWindow(*player), 0u);
  ASSERT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Playing\""; }))
      << player->output();
  ASSERT_TRUE(playerCall({"PlayPause"}));
  ASSERT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Paused\""; }));
  auto pagesProcesses = [&] {
    std::set<pid_t> found;
    for (pid_t pid : descendants(player->pid())) {
      if (readFile("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) == 0)
        found.insert(pid);
    }
    return found;
  };
  const std::set<pid_t> before = pagesProcesses();
  ASSERT_FALSE(before.empty());
  for (pid_t pid : before) kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] {
    return player->output().find(
               "the pages' process ended (it crashed); the pages are loaded again") !=
           std::string::npos;
  })) << player->output();
  EXPECT_TRUE(eventually([&] {
    const std::set<pid_t> now = pagesProcesses();
    return !now.empty() && *now.begin() != *before.begin();
  }));
  // The reloaded pages take the media controls again (kept for them until
  // they are ready), with the remembered track.
  ASSERT_TRUE(playerCall({"Play"}));
  EXPECT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Playing\""; }))
      << playerProperty("PlaybackStatus") << player->output();
  EXPECT_NE(playerProperty("Metadata").find("Kept Tone"), std::string::npos);
  player->signal(SIGTERM);
  EXPECT_EQ(player->waitForExit(), 0) << player->output();
}

// One media player on the bus while the player plays, across a change of
// track: the engine's own is never published. Shuffle and the loop status go
// both ways; the track and its cover are given as files (an embedded cover
// taken out once into the cache), which outlive the player's server.
TEST_F(Desktop, OneMediaPlayerOnTheBusWithShuffleLoopAndFileAddresses) {
  TempDir files;
  makeTone(files / "first.flac", "First Tone", 30, true);
  makeTone(files / "second.flac", "Second Tone", 30);
  auto player = launchWithPages({files / "first.flac", files / "second.flac"});
  ASSERT_NE(shownWindow(*player), 0u);
  ASSERT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Playing\""; }))
      << player->output();
  auto mediaPlayers = [&] {
    std::set<std::string> names;
    std::istringstream lines(busctl({"list", "--acquired", "--no-legend", "--no-pager"}).output);
    std::string line;
    while (std::getline(lines, line)) {
      const std::string name = line.substr(0, line.find(' '));
      if (name.rfind("org.mpris.MediaPlayer2.", 0) == 0) names.insert(name);
    }
    return names;
  };
  const std::set<std::string> ours = {"org.mpris.MediaPlayer2.quorvel"};
  auto onlyOursFor = [&](std::chrono::milliseconds span) {
    for (auto end = Clock::now() + span; Clock::now() < end;) {
      const auto names = mediaPlayers();
      if (names != ours) return testing::AssertionFailure() << testing::PrintToString(names);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return testing::AssertionSuccess();
  };
  EXPECT_TRUE(onlyOursFor(seconds(3)));

  const std::string drops = home / "data/quorvel-player/dropped/";
  std::string metadata = playerProperty("Metadata");
  EXPECT_NE(metadata.find("\"xesam:url\" s \"file://" + drops), std::string::npos) << metadata;
  const std::string art = "file://" + home / "cache/quorvel-player/art/";
  EXPECT_TRUE(eventually([&] {
    return (metadata = playerProperty("Metadata")).find("\"mpris:artUrl\" s \"" + art) !=
           std::string::npos;
  })) << metadata;
  const auto at = metadata.find(art) + std::string("file://").size();
  const std::string picture = metadata.substr(at, metadata.find('"', at) - at);
  EXPECT_TRUE(fs::is_regular_file(picture)) << picture;
  EXPECT_GT(fs::file_size(picture), 0u);
  EXPECT_EQ(metadata.find("http://"), std::string::npos) << metadata;

  for (const auto& [property, value, shown] :
       {std::tuple<std::string, std::string, std::string>{"Shuffle", "true", "b true"},
        {"LoopStatus", "Track", "s \"Track\""},
        {"LoopStatus", "Playlist", "s \"Playlist\""},
        {"Shuffle", "false", "b false"},
        {"LoopStatus", "None", "s \"None\""}}) {
    ASSERT_EQ(busctl({"set-property", "org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                      "org.mpris.MediaPlayer2.Player", property,
                      property == "Shuffle" ? "b" : "s", value})
                  .status,
              0)
        << property;
    EXPECT_TRUE(eventually([&] { return playerProperty(property) == shown; }))
        << property << " " << playerProperty(property);
  }
  EXPECT_NE(busctl({"set-property", "org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                    "org.mpris.MediaPlayer2.Player", "LoopStatus", "s", "Sometimes"})
                .status,
            0);

  // The next track: still one player, and the track's own file.
  ASSERT_TRUE(playerCall({"Next"}));
  EXPECT_TRUE(eventually([&] { return playerProperty("Metadata").find("Second Tone") != std::string::npos; }));
  EXPECT_TRUE(onlyOursFor(seconds(3)));
  player->signal(SIGTERM);
  EXPECT_EQ(player->waitForExit(), 0) << player->output();
}

// While music plays the computer is kept from suspending (asked of the
// session manager, ended on a pause), and a new track is named in a
// notification while the listener looks at another window.
TEST_F(Desktop, PlayingKeepsTheComputerAwakeAndNamesNewTracksInTheBackground) {
  const std::string said = home / "services.log";
  const pid_t services = spawn({QUORVEL_SESSION_SERVICES_PATH},
                               {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, said);
  ASSERT_GT(services, 0);
  ASSERT_TRUE(eventually([&] { return readFile(said).find("ready\n") != std::string::npos; }));
  TempDir files;
  makeTone(files / "first.flac", "First Tone", 8);
  makeTone(files / "second.flac", "Second Tone", 30);
  auto player = launchWithPages({files / "first.flac", files / "second.flac"});
  ASSERT_NE(shownWindow(*player), 0u);
  // The listener turns to another window.
  Display* x = display.display();
  Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 400, 300, 0, 0, 0);
  XMapRaised(x, other);
  XSync(x, False);
  eventually([&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x, other, &attributes) != 0 && attributes.map_state == IsViewable;
  });
  // Given again while the first track plays: the player's window may take
  // the focus as it shows, later on a busy machine.
  EXPECT_TRUE(eventually([&] {
    XSetInputFocus(x, other, RevertToParent, CurrentTime);
    XFlush(x);
    return readFile(said).find("inhibit 4\tPlaying music\n") != std::string::npos;
  })) << readFile(said) << player->output();
  for (int turn = 0; turn < 10; ++turn) {
    XSetInputFocus(x, other, RevertToParent, CurrentTime);
    XFlush(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(eventually([&] {
    return readFile(said).find("notify Second Tone\tTest Act\n") != std::string::npos;
  })) << readFile(said) << player->output();
  ASSERT_TRUE(playerCall({"Pause"}));
  EXPECT_TRUE(eventually([&] { return readFile(said).find("uninhibit\n") != std::string::npos; }))
      << readFile(said);
  player->signal(SIGTERM);
  EXPECT_EQ(player->waitForExit(), 0) << player->output();
  XDestroyWindow(x, other);
  XFlush(x);
  kill(services, SIGTERM);
  waitpid(services, nullptr, 0);
}

// Another program holding the player's name on the bus: the player says so
// and runs on its own (with its media controls), instead of handing itself
// to a program that is no player.
TEST_F(Desktop, ANameHeldByAnotherProgramGivesAPlayerOfItsOwn) {
  const std::string said = home / "services.log";
  const pid_t holder = spawn({QUORVEL_SESSION_SERVICES_PATH, "--hold", "org.quorvel.Quorvel"},
                             {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, said);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(eventually([&] { return readFile(said).find("ready\n") != std::string::npos; }));
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), onTheBus());
  ASSERT_NE(openedWindow(player), 0u);
  ASSERT_TRUE(reports.waitFor("loaded")) << player.output();
  EXPECT_TRUE(std::regex_search(player.output(),
                                std::regex("quorvel: warning: .*org\\.quorvel\\.Quorvel on the "
                                           "session bus.*; this player runs on its own\n")))
      << player.output();
  EXPECT_TRUE(eventually([&] { return mpris("org.mpris.MediaPlayer2", "Identity") == "s \"Quorvel\""; }));
  player.signal(SIGTERM);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
  kill(holder, SIGTERM);
  waitpid(holder, nullptr, 0);
}

TEST_F(Desktop, SigtermSigintAndSighupKeepTheSizeTheUserGaveTheWindow) {
  const std::pair<int, std::string> cases[] = {{SIGTERM, "1000"}, {SIGINT, "900"}, {SIGHUP, "800"}};
  int launches = 0;
  for (const auto& [signal, width] : cases) {
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), onTheBus());
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(pageLoaded(++launches)) << reports.allReports() << player.output();
    xdotool(display, {"windowsize", "--sync", std::to_string(window), width, "700"});
    ASSERT_TRUE(reports.waitFor("resized?width=" + width)) << reports.allReports();
    player.signal(signal);
    EXPECT_EQ(player.waitForExit(), 0) << player.output();
    std::string frame = readFile(home / "state/quorvel-player/window.ini");
    EXPECT_NE(frame.find("width=" + width + "\n"), std::string::npos) << frame;
    EXPECT_NE(frame.find("height=700\n"), std::string::npos) << frame;
  }
}

TEST_F(Desktop, EveryWayOfQuittingEndsWithStatusZeroWhilePlayingAndTheServerIsBusy) {
  TempDir files;
  makeTone(files / "long.opus", "Long Tone", 120);
  const std::function<void(Player&, Window)> ways[] = {
      [](Player& player, Window) { player.signal(SIGINT); },
      [](Player& player, Window) { player.signal(SIGTERM); },
      [&](Player&, Window window) { askToClose(display.display(), window); },
      [&](Player&, Window window) {
        xdotool(display, {"windowfocus", "--sync", std::to_string(window), "key",
                          "--clearmodifiers", "ctrl+q"});
      },
      [&](Player&, Window) {
        EXPECT_EQ(busctl({"call", "org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                          "org.mpris.MediaPlayer2", "Quit"})
                      .status,
                  0);
      }};
  for (std::size_t way = 0; way < std::size(ways); ++way) {
    SCOPED_TRACE("way " + std::to_string(way));
    fs::remove(home / "state/quorvel-player/window.ini");
    // Playing, so the pages and the window are drawing when the end comes.
    auto player = launchWithPages({files / "long.opus"});
    Window window = shownWindow(*player);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(eventually([&] { return playerProperty("PlaybackStatus") == "s \"Playing\""; }))
        << player->output();
    // Requests keep arriving until the very end, so the server is in the
    // middle of answering some whichever moment the player ends at.
    const std::set<int> ports = listeningPorts(player->pid());
    ASSERT_EQ(ports.size(), 1u) << player->output();
    BusyClients clients(static_cast<std::uint16_t>(*ports.begin()));
    EXPECT_TRUE(eventually([&] { return clients.answered() > 100; })) << player->output();
    ways[way](*player, window);
    EXPECT_EQ(player->waitForExit(), 0) << player->output();
    EXPECT_TRUE(fs::exists(home / "state/quorvel-player/window.ini"));
  }
}

// The folder the listener chose in the window (kept in the state folder) is
// the music folder of every later launch, the window's and the headless
// one's, unless QUORVEL_SIMULATION_DIR names another; a kept choice that
// names no folder is set aside.
TEST_F(Desktop, TheChosenMusicFolderIsUsedAtEveryLaunchUnlessTheVariableNamesOne) {
  makeTone(home / "Musik/01 Desktop.mp3", "Desktop Song", 2);
  makeTone(home / "Chosen/Act/01 Chosen.mp3", "Chosen Song", 2);
  writeFile(home / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  const std::string choice = home / "state/quorvel-player/music-folder";
  writeFile(choice, home / "Chosen\n");
  int launch = 0;
  auto tracksOf = [&](const std::optional<std::string>& variable) {
    writeFile(dist / "base.html",
              testPage(reports.port(), "report('launch?n=" + std::to_string(++launch) +
                                           "&port=' + location.port);"));
    Player window(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(),
                  onTheBus({{"QUORVEL_SIMULATION_DIR", variable}}));
    auto loaded = reports.waitFor("launch?n=" + std::to_string(launch));
    EXPECT_TRUE(loaded) << window.output();
    std::string body;
    if (loaded) {
      body = request(static_cast<std::uint16_t>(std::stoi((*loaded)["port"])), "GET",
                     "/api/simulation/tracks")
                 .body;
    }
    window.signal(SIGTERM);
    EXPECT_EQ(window.waitForExit(), 0) << window.output();
    return body;
  };
  std::string tracks = tracksOf(std::nullopt);
  EXPECT_NE(tracks.find("Chosen Song"), std::string::npos) << tracks;
  EXPECT_EQ(tracks.find("Desktop Song"), std::string::npos) << tracks;
  tracks = tracksOf(home / "Musik");
  EXPECT_NE(tracks.find("Desktop Song"), std::string::npos) << tracks;

  HeadlessServer headless({{"HOME", home.path()},
                           {"XDG_STATE_HOME", home / "state"},
                           {"XDG_CONFIG_HOME", home / "config"},
                           {"XDG_DATA_HOME", home / "data"},
                           {"XDG_CACHE_HOME", home / "cache"},
                           {"QUORVEL_DIST_DIR", dist.path()},
                           {"QUORVEL_SIMULATION_DIR", std::nullopt}});
  ASSERT_TRUE(headless.started()) << headless.standardError();
  tracks = request(headless.port(), "GET", "/api/simulation/tracks").body;
  EXPECT_NE(tracks.find("Chosen Song"), std::string::npos) << tracks;

  writeFile(choice, "Chosen\n");
  tracks = tracksOf(std::nullopt);
  EXPECT_NE(tracks.find("Desktop Song"), std::string::npos) << tracks;
  EXPECT_FALSE(fs::exists(choice));
}

TEST_F(Desktop, TheDesktopsMusicFolderIsTheDefaultInTheWindowAndHeadless) {
  makeTone(home / "Musik/Act/Album/01 Song.mp3", "Desktop Song", 2);
  writeFile(home / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  const std::map<std::string, std::optional<std::string>> unset =
      onTheBus({{"QUORVEL_SIMULATION_DIR", std::nullopt}});

  Player window(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), unset);
  auto loaded = reports.waitFor("loaded");
  ASSERT_TRUE(loaded) << window.output();
  auto tracks = request(static_cast<std::uint16_t>(std::stoi((*loaded)["port"])), "GET",
                        "/api/simulation/tracks");
  EXPECT_NE(tracks.body.find("Desktop Song"), std::string::npos) << tracks.body;
  window.signal(SIGTERM);
  EXPECT_EQ(window.waitForExit(), 0);

  Player headless(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(), unset,
                  {"--headless"});
  std::smatch address;
  ASSERT_TRUE(eventually([&] {
    const std::string output = headless.output();
    return std::regex_search(output, address,
                             std::regex("http://127\\.0\\.0\\.1:([0-9]+)/base\\.html\n"));
  })) << headless.output();
  const std::string output = headless.output();
  std::regex_search(output, address, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/base\\.html\n"));
  tracks =
      request(static_cast<std::uint16_t>(std::stoi(address[1])), "GET", "/api/simulation/tracks");
  EXPECT_NE(tracks.body.find("Desktop Song"), std::string::npos) << tracks.body;
  headless.signal(SIGTERM);
  EXPECT_EQ(headless.waitForExit(), 0);
}

}  // namespace
}  // namespace quorvel::test
