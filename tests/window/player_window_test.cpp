// The player window, driven like a user would.
#include <nlohmann/json.hpp>

#include "window/remembered_state.h"
#include "window/window_fixture.h"

namespace quorvel::test {
namespace {

// Follows one launch from opening to exit. The page's own report gives the path, size and port as
// the web view sees them, and the X server and the process's listening sockets are then asked
// about the same things from outside.
TEST_F(PlayerWindow, ShowsTheServersPageAtFullSizeAndClosingEndsWithStatusZero) {
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(visibleWindows(display.display(), "Quorvel").size(), 1u);

  auto loaded = reports.waitFor("loaded");
  ASSERT_TRUE(loaded) << player.output();
  EXPECT_EQ((*loaded)["path"], "/base.html");
  // The web view gets the whole 1280 by 820; the menu bar sits above it.
  EXPECT_EQ((*loaded)["width"], "1280");
  // The report covers the web view, windowSize the whole window. The widths therefore match at
  // 1280, while the window's height must exceed 820 by the menu bar, which is allowed fewer than
  // 80 pixels.
  EXPECT_EQ((*loaded)["height"], "820");
  Size size = windowSize(display.display(), window);
  EXPECT_EQ(size.width, 1280);
  EXPECT_GT(size.height, 820);
  EXPECT_LT(size.height, 900);
  // Centred on the screen (there is no window manager to place it).
  Point origin = windowOrigin(display.display(), window);
  EXPECT_EQ(origin.x, (DisplayWidth(display.display(), 0) - size.width) / 2);
  EXPECT_EQ(origin.y, (DisplayHeight(display.display(), 0) - size.height) / 2);

  // The page came from the process's own server, and it is on the screen.
  int port = std::stoi((*loaded)["port"]);
  // Comparing whole sets means the port the page was loaded from must be open and the process must
  // listen on no other.
  EXPECT_EQ(listeningPorts(player.pid()), std::set<int>{port});
  auto served = request(static_cast<std::uint16_t>(port), "GET", "/base.html");
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("loaded?port="), std::string::npos);
  auto deadline = Clock::now() + kPatience;
  // The page can report before its pixels reach the screen, so the colour is polled. The sample
  // point is the middle of the web view: 640 is half of 1280, and 410, half of 820, is counted up
  // from the window's bottom edge so that the menu bar's height does not matter.
  while (!showsPageColour(display.display(), window, 640, size.height - 410) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The loop ends on success and on timeout alike, so the colour is read once more for the
  // verdict.
  EXPECT_TRUE(showsPageColour(display.display(), window, 640, size.height - 410));

  // The window is asked to close and the exit awaited before window.ini is read, so the file is
  // seen as the finished process left it.
  askToClose(display.display(), window);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
  // The size is kept for the next launch.
  std::string frame = readFile(home / "state/quorvel-player/window.ini");
  EXPECT_NE(frame.find("width=1280\n"), std::string::npos) << frame;
  EXPECT_NE(frame.find("maximized=false\n"), std::string::npos) << frame;
}

// The port is held before the player starts and until after it has ended, so the preferred port
// cannot come free during the launch. The player must then listen on exactly one other port, and
// that is the port the page has to report.
TEST_F(PlayerWindow, LoadsFromTheFallbackPortWhenThePreferredOneIsTakenAndQuitsOnControlQ) {
  // A port held here is the one the player is told to prefer.
  const int holder = holdPort(0);
  ASSERT_GE(holder, 0);
  const int preferred = portOf(holder);

  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(),
                {{"QUORVEL_PORT", std::to_string(preferred)}});
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  auto loaded = reports.waitFor("loaded");
  ASSERT_TRUE(loaded) << player.output();
  int port = std::stoi((*loaded)["port"]);
  EXPECT_NE(port, preferred);
  EXPECT_EQ(listeningPorts(player.pid()), std::set<int>{port});

  // Keys go to whichever window has the focus, and no window manager hands it out, so the window
  // is focused first. With --sync xdotool waits for the focus before it sends Ctrl+Q.
  xdotool(display,
          {"windowfocus", "--sync", std::to_string(window), "key", "--clearmodifiers", "ctrl+q"});
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
  close(holder);
}

// Quits by mouse and keyboard through the menu. Exit status 0 after Return is the proof that the
// item opened by the click is the one that quits.
TEST_F(PlayerWindow, TheMenuBarHoldsTheQuitItem) {
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(reports.waitFor("loaded")) << player.output();
  // "Quorvel" is the menu bar's one item; its menu opens on "Quit Quorvel".
  std::size_t shown = visibleWindows(display.display(), std::nullopt).size();
  // The coordinates are relative to the window, so 25, 10 lies in the strip at its top left, where
  // the menu bar is. The windows were counted before this click, because the open menu is
  // recognised by the count going up.
  xdotool(display, {"mousemove", "--window", std::to_string(window), "25", "10", "click", "1"});
  auto deadline = Clock::now() + kPatience;
  // The menu is a window of its own without a title to look for, so windows of every title are
  // counted. Return is sent after the count has risen, since a key pressed earlier would not reach
  // the menu.
  while (visibleWindows(display.display(), std::nullopt).size() == shown &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(visibleWindows(display.display(), std::nullopt).size(), shown)
      << "the menu did not open";
  xdotool(display, {"key", "Return"});
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

// Names a display that no X server is expected to answer. With no window to wait for, the player's
// output shows that it is up: the address line ending in /base.html is awaited before the other
// lines are checked.
TEST_F(PlayerWindow, WithoutAUsableDisplayItRunsHeadlessAndSaysSo) {
  Player player(":65000", home.path(), QUORVEL_EXE_PATH, dist.path());
  auto deadline = Clock::now() + kPatience;
  while (player.output().find("/base.html\n") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string output = player.output();
  EXPECT_NE(output.find("quorvel: no display is available; running headless.\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("http://127.0.0.1:"), std::string::npos) << output;
  // There is no window to close here, so a signal ends the player. SIGTERM has to count as an
  // orderly end with status 0, not as death by signal.
  player.signal(SIGTERM);
  EXPECT_EQ(player.waitForExit(), 0) << output;
}

// Uses several launches over one home folder: the first is resized to 1000 by 700 and quit, the
// second must open at that size, and the third finds a damaged window.ini and must open at the
// default width. The first player lives in a scope of its own, so it is gone before the next one
// starts.
TEST_F(PlayerWindow, KeepsTheSizeTheUserGaveItAndIgnoresADamagedRecord) {
  {
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(reports.waitFor("loaded"));
    // This sets the size of the whole window, menu bar included. The page's width becomes 1000 as
    // well, but its height stays below 700, which is why the report awaited next names the width
    // alone.
    xdotool(display, {"windowsize", "--sync", std::to_string(window), "1000", "700"});
    // The web view follows the window.
    EXPECT_TRUE(reports.waitFor("resized?width=1000")) << reports.allReports();
    xdotool(display,
            {"windowfocus", "--sync", std::to_string(window), "key", "--clearmodifiers", "ctrl+q"});
    ASSERT_EQ(player.waitForExit(), 0) << player.output();
  }
  {
    Size size;
    // sizeAtLaunch has fatal assertions of its own, and those return from the helper alone. The
    // wrapper stops this test too, so that a size that was never filled in is not compared.
    ASSERT_NO_FATAL_FAILURE(sizeAtLaunch(size));
    EXPECT_EQ(size.width, 1000);
    EXPECT_EQ(size.height, 700);
  }
  // Both values are unusable in different ways: 3 is a number but far too small for a window, and
  // "lots" is no number at all.
  writeFile(home / "state/quorvel-player/window.ini", "[QuorvelPlayer]\nwidth=3\nheight=lots\n");
  {
    Size size;
    ASSERT_NO_FATAL_FAILURE(sizeAtLaunch(size));
    EXPECT_EQ(size.width, 1280);
  }
}

// Undoes encodeURIComponent: "%7B%22" becomes an opening brace and a quotation mark. Each escape
// must have two hexadecimal digits, as std::stoi throws when it finds none. A percent sign with
// fewer than two characters after it is copied as it stands.
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // Together with the loop's own ++i this steps over all three characters of the escape.
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

// Lists the full paths of the files in the folder whose names begin with the given name and
// ".damaged-"; whatever follows that is not checked. The error code keeps a folder that cannot be
// opened from throwing, and the list is then empty.
std::vector<std::string> setAside(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    // rfind with position 0 can match at the start of the string alone, so this is a prefix test.
    if (file.rfind(name + ".damaged-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

// The state files are read defensively: a field of the wrong type goes alone
// (with a warning), and a file that is no state, no regular file or far too
// large is set aside before anything is written over it, the window opening
// as on a first launch.
TEST_F(PlayerWindow, TheRememberedStateIsCheckedFieldByFieldAndADamagedFileIsSetAside) {
  const std::string folder = home / "state/quorvel-player";
  const std::string pages = folder + "/pages.json";
  const std::string frame = folder + "/window.ini";
  // The list and the outer object are never closed, so the text breaks off in the middle of valid
  // JSON.
  const std::string truncated = R"({"dropped":[{"id":"a.mp3","url":"/a"})";
  // One damaged file and what must come of it. make runs inside the loop, once the folder has been
  // emptied. An empty setAsideOf means that the file stays where it is and merely loses its bad
  // fields. moreWarnings has a default, so cases with a single warning can leave it out.
  struct Case {
    std::string label;
    std::function<void()> make;
    std::string state;        // what the page is given, as JSON
    std::string setAsideOf;   // the file that goes aside, if any
    std::string warning;
    std::vector<std::string> moreWarnings = {};
  };
  // The binary case passes its length, 10 (three raw bytes, a space and six letters), because a
  // plain C string would end at the leading zero byte. The large file holds over 9 << 20 = 9437184
  // bytes, above the limit of 8388608 named in its warning.
  const std::vector<Case> cases = {
      {"wrong types",
       [&] {
         // Good and bad values are mixed at each level to show that the loss stays small. The
         // first track loses its numeric title but keeps its id and url, the second goes because
         // its id is a number, and playlist "q" keeps its name though its tracks are an object.
         // "later" passes through unchanged.
         writeFile(
             pages,
             R"({"dropped":{"a":1},"position":"late","settings":{"volume":0.5,"muted":"no","levelMatching":"loud"},)"
             R"("queue":{"tracks":[{"id":"a.mp3","url":"/a","title":7},{"id":2}],"current":0},)"
             R"("later":[1],"queueCurrent":"2","wholeLibrary":"yes","view":7,)"
             R"("playlists":[{"id":"p","name":"Mine","tracks":[{"id":"a.mp3","url":"/a"},5]},)"
             R"({"id":"q","name":"Other","tracks":{}},{"id":3}]})");
         writeFile(frame, "[QuorvelPlayer]\nmaximized=false\ntrack-notifications=maybe\n");
       },
       R"({"later":[1],"queue":{"current":0,"tracks":[{"id":"a.mp3","url":"/a"}]},"settings":{"volume":0.5},)"
       R"("playlists":[{"id":"p","name":"Mine","tracks":[{"id":"a.mp3","url":"/a"}]},{"id":"q","name":"Other"}]})",
       "",
       "pages.json: dropped dropped, an object where a list of tracks belongs",
       {"pages.json: dropped queueCurrent, a text where a number belongs",
        "pages.json: dropped wholeLibrary, a text where true or false belongs",
        "pages.json: dropped view, a number where a text belongs",
        "pages.json: dropped playlists[].tracks, an object where a list of tracks belongs",
        "pages.json: dropped 1 entries of playlists[].tracks that are no track",
        "pages.json: dropped 1 entries of playlists that are no playlist",
        "window.ini: dropped track-notifications, which is not true or false"}},
      {"truncated", [&] { writeFile(pages, truncated); }, "{}", pages, "it is not JSON"},
      {"binary", [&] { writeFile(pages, std::string("\x00\x9f\xff binary", 10)); }, "{}", pages,
       "it is not JSON"},
      {"a list", [&] { writeFile(pages, "[1,2]"); }, "{}", pages, "it is not a JSON object"},
      {"a FIFO", [&] { mkfifo(pages.c_str(), 0600); }, "{}", pages, "it is not a regular file"},
      {"a link",
       [&] {
         writeFile(home / "elsewhere.json", R"({"position":12})");
         // The link's target is valid state with a position of 12, yet the page must be given an
         // empty object: being a link is reason enough to refuse the file, whatever it leads to.
         symlink((home / "elsewhere.json").c_str(), pages.c_str());
       },
       "{}", pages, "it is a link"},
      {"too large", [&] { writeFile(pages, R"({"x":")" + std::string(9 << 20, 'a') + R"("})"); },
       "{}", pages, "it is larger than 8388608 bytes"},
      {"a window file that is a FIFO", [&] { mkfifo(frame.c_str(), 0600); }, "{}", frame,
       "it is not a regular file"},
      {"a list's file that is not packed",
       [&] {
         writeFile(pages, R"({"position":3})");
         // The name promises gzip but the content is plain JSON. This list's file alone goes
         // aside, and the position in pages.json still reaches the page.
         writeFile(folder + "/pages.queue.json.gz", R"({"tracks":[]})");
       },
       R"({"position":3})", folder + "/pages.queue.json.gz", "it is not gzip-compressed"},
  };
  int launch = 0;
  for (const auto& c : cases) {
    ++launch;
    // Files set aside by the previous case go too, so the later count of exactly one belongs to
    // this launch.
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make();
    // Remembers the bytes so that setting aside can be shown to move the file unaltered.
    // symlink_status does not follow links, so the link case is left out, and so is the FIFO,
    // where a read would wait for a writer.
    const std::string before = c.setAsideOf == pages && fs::is_regular_file(fs::symlink_status(pages))
                                   ? readFile(pages)
                                   : std::string();
    // The page is rewritten for each case with the launch number in its report, so a report from
    // an earlier launch cannot be taken for this one. It sends back the state the host gave it,
    // encoded so that it survives as one query value.
    writeFile(dist / "base.html",
              testPage(reports.port(), "report('state?launch=" + std::to_string(launch) +
                                           "&value=' + encodeURIComponent(JSON.stringify("
                                           "(window.quorvelHost || {}).state)));"));
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u) << c.label;
    auto reported = reports.waitFor("state?launch=" + std::to_string(launch));
    ASSERT_TRUE(reported) << c.label << reports.allReports() << player.output();
    // Parsing without exceptions turns unreadable text, such as "undefined" from a page that was
    // given no state, into a discarded value. That equals nothing, so the case fails with its
    // label instead of throwing. The order of keys makes no difference to the comparison.
    EXPECT_EQ(nlohmann::json::parse(percentDecoded((*reported)["value"]), nullptr, false),
              nlohmann::json::parse(c.state))
        << c.label;
    EXPECT_NE(player.output().find(c.warning), std::string::npos) << c.label << player.output();
    for (const auto& warning : c.moreWarnings) {
      EXPECT_NE(player.output().find(warning), std::string::npos) << c.label << ": " << warning;
    }
    const auto aside = setAside(folder, fs::path(c.setAsideOf).filename().string());
    // With nothing to set aside the computed name is empty and aside says nothing, so pages.json
    // is asked about by name.
    if (c.setAsideOf.empty()) {
      EXPECT_TRUE(setAside(folder, "pages.json").empty()) << c.label;
    } else {
      ASSERT_EQ(aside.size(), 1u) << c.label;
      if (!before.empty()) {
        EXPECT_EQ(readFile(aside.front()), before) << c.label;
      }
    }
    askToClose(display.display(), window);
    ASSERT_EQ(player.waitForExit(), 0) << c.label << player.output();
  }
}

// The lists of tracks lie apart from the small values that change at every
// step: a pages.json that still holds its queue loads as it is, the first
// write moves the queue into a file of its own, and a step to the next track
// later rewrites pages.json alone.
TEST_F(PlayerWindow, AStepToTheNextTrackWritesTheSmallStateAloneNotTheQueue) {
  const std::string folder = home / "state/quorvel-player";
  const std::string pages = folder + "/pages.json";
  const std::string queueFile = folder + "/pages.queue.json.gz";
  nlohmann::json tracks = nlohmann::json::array();
  // 2000 tracks make the queue large beside the other values, so writing it into pages.json again
  // would show clearly in the size check below.
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "Track " + std::to_string(i) + ".mp3";
    tracks.push_back({{"id", name}, {"url", "/api/media?path=" + name}, {"title", name}});
  }
  const nlohmann::json queue = {{"tracks", tracks}, {"current", 0}};
  fs::create_directories(folder);
  // Starts from the joined layout, with the queue inside pages.json, so the first launch has to
  // take it apart.
  writeFile(pages, nlohmann::json{{"queue", queue}, {"queueCurrent", 0}, {"position", 1.5},
                                  {"settings", {{"volume", 0.5}}}}
                       .dump());
  // Each launch reports what it was given, then steps to the next track.
  writeFile(dist / "base.html",
            testPage(reports.port(),
                     "const post = (m) => webkit.messageHandlers.quorvel.postMessage(m);\n"
                     "const state = (window.quorvelHost || {}).state || {};\n"
                     "const next = (state.queueCurrent || 0) + 1;\n"
                     "post({type: 'state', key: 'queueCurrent', value: next});\n"
                     "post({type: 'state', key: 'position', value: 0});\n"
                     "report('state?queued=' + ((state.queue || {}).tracks || []).length +\n"
                     "       '&volume=' + (state.settings || {}).volume + '&next=' + next);\n"));
  ino_t queueInode = 0;
  // Each launch steps on from what the last one kept: the first is given 0 and posts 1, the second
  // is given 1 and posts 2, the third posts 3. The awaited report therefore ends in the launch's
  // own number, which fails if a step was lost between launches.
  for (int launch = 1; launch <= 3; ++launch) {
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(reports.waitFor("state?queued=2000&volume=0.5&next=" + std::to_string(launch)))
        << reports.allReports() << player.output();
    // Written a moment after the change.
    auto deadline = Clock::now() + kPatience;
    // The default of -1 matches no launch number, so a file without the key simply keeps the loop
    // waiting.
    while (rememberedState(home.path()).value("queueCurrent", -1) != launch &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    askToClose(display.display(), window);
    ASSERT_EQ(player.waitForExit(), 0) << player.output();

    const auto small = nlohmann::json::parse(readFile(pages), nullptr, false);
    // pages.json itself must be free of the queue, while rememberedState, read a few lines further
    // down, must still give the whole queue back unchanged.
    EXPECT_FALSE(small.contains("queue")) << launch;
    EXPECT_EQ(small.value("queueCurrent", -1), launch);
    EXPECT_LT(readFile(pages).size(), 200u) << readFile(pages);
    EXPECT_EQ(rememberedState(home.path())["queue"], queue) << launch;
    // Packed: 2000 tracks of some 90 bytes each take a fraction of it.
    EXPECT_LT(fs::file_size(queueFile), 40000u);
    struct stat entry {};
    ASSERT_EQ(stat(queueFile.c_str(), &entry), 0);
    // Written once, by the first launch; each file is replaced whole (a new
    // inode) when it is written.
    if (launch == 1) queueInode = entry.st_ino;
    // The first launch sets the inode and so passes trivially; the second and third prove the
    // point, since a rewritten queue file would have another inode.
    EXPECT_EQ(entry.st_ino, queueInode) << launch;
  }
}

// A state folder that cannot be made: said once in the log and once to the
// pages, however often they change their state.
TEST_F(PlayerWindow, AStateThatCannotBeWrittenIsSaidOnceInTheLogAndOnceInThePages) {
  // A plain file in the folder's place makes creating anything below it fail whatever the user's
  // rights, which permission bits would not do for root.
  writeFile(home / "state", "a file where the state folder would go");
  // The receiver is in place before "ready" is posted, so the host's message cannot arrive
  // unheard. The four changes come 700 milliseconds apart, at about 0, 700, 1400 and 2100, to give
  // the player several occasions to write and so to repeat itself.
  writeFile(dist / "base.html",
            testPage(reports.port(),
                     "window.quorvelHost.receive = (m) => report('host?type=' + m.type);\n"
                     "const post = (m) => webkit.messageHandlers.quorvel.postMessage(m);\n"
                     "post({type: 'ready'});\n"
                     "let n = 0;\n"
                     "const change = () => { post({type: 'state', key: 'position', value: ++n});\n"
                     "  report('changed?n=' + n); if (n < 4) setTimeout(change, 700); };\n"
                     "change();\n"));
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(reports.waitFor("host?type=state-not-kept")) << reports.allReports() << player.output();
  ASSERT_TRUE(reports.waitFor("changed?n=4")) << reports.allReports();
  // Past the last write.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  askToClose(display.display(), window);
  ASSERT_EQ(player.waitForExit(), 0) << player.output();
  const std::string all = reports.allReports();
  std::size_t said = 0;
  // Searching on from one past the last match counts every occurrence; waitFor alone would be
  // content with the first and miss a repeat.
  for (auto at = all.find("host?type=state-not-kept"); at != std::string::npos;
       at = all.find("host?type=state-not-kept", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << all;
  const std::string output = player.output();
  const std::string line = "what the player remembers could not be kept in " +
                           home.path() + "/state/quorvel-player/pages.json";
  EXPECT_NE(output.find(line), std::string::npos) << output;
  // The first and the last occurrence are the same one, so the line was logged exactly once.
  EXPECT_EQ(output.find(line), output.rfind(line)) << output;
}

TEST_F(PlayerWindow, NeverOpensSmallerThanThePagesLayThemselvesOut) {
  // 250 by 250 is well formed but below the smallest size allowed. The checks are lower bounds, so
  // they hold whether the player raises the size to the minimum or opens at its default.
  writeFile(home / "state/quorvel-player/window.ini", "[QuorvelPlayer]\nwidth=250\nheight=250\n");
  Size size;
  ASSERT_NO_FATAL_FAILURE(sizeAtLaunch(size));
  EXPECT_GE(size.width, 360);
  EXPECT_GE(size.height, 480);
}

// The fatal alert: the only window, no server behind it, its informative
// text exactly, and pressing Close ends the player with status 1.
void expectOneAlertThenStatusOne(const VirtualDisplay& display, Player& player,
                                 const std::string& home, const std::string& message) {
  // The alert has the same title as the player's normal window, so the title alone does not tell
  // them apart. The absence of listening ports does, along with the text copied below.
  auto shown = waitForWindow(display.display(), "Quorvel");
  ASSERT_TRUE(shown) << player.output();
  Window alert = *shown;
  EXPECT_EQ(visibleWindows(display.display(), "Quorvel").size(), 1u);
  EXPECT_TRUE(listeningPorts(player.pid()).empty());
  Size size = windowSize(display.display(), alert);
  Point origin = windowOrigin(display.display(), alert);
  EXPECT_EQ(origin.x, (DisplayWidth(display.display(), 0) - size.width) / 2);

  // The informative text, copied from the alert as a user would: Tab moves
  // to the text, which selects it whole.
  xdotool(display, {"windowfocus", "--sync", std::to_string(alert), "key", "Tab"});
  std::string copied;
  auto deadline = Clock::now() + kPatience;
  // The copy is repeated because the alert may not have taken the focus or selected its text at
  // the first try. It has to happen before Close is pressed: an X clipboard is served by the
  // program that owns it.
  while (copied.empty() && Clock::now() < deadline) {
    xdotool(display, {"key", "--clearmodifiers", "ctrl+c"});
    copied = clipboardText(display.display());
  }
  const std::string support = home + "/data/quorvel-player";
  EXPECT_EQ(copied, message + " Nothing was written to " + support + ".");
  // The folder must exist even though the text says that nothing was written to it.
  EXPECT_TRUE(fs::is_directory(support));

  // Press the one button, at the bottom of the alert.
  xdotool(display, {"mousemove", "--window", std::to_string(alert), std::to_string(size.width / 2),
                    std::to_string(size.height - 12), "click", "1"});
  EXPECT_EQ(player.waitForExit(), 1) << player.output();
  EXPECT_TRUE(visibleWindows(display.display(), "Quorvel").empty());
}

// Runs the copy with no pages folder given, so the player has to look for its bundled pages, which
// the new folder lacks.
TEST_F(PlayerWindow, MissingPagesShowOneAlertAndCloseEndsWithStatusOne) {
  // A copy of the executable has no bundled pages beside it.
  TempDir install;
  fs::create_directories(install / "bin");
  fs::copy_file(QUORVEL_EXE_PATH, install / "bin/quorvel");
  Player player(display.name(), home.path(), install / "bin/quorvel", std::nullopt);
  expectOneAlertThenStatusOne(display, player, home.path(),
                              "The player pages are missing from this app.");
}

#ifdef QUORVEL_REFUSE_BIND_LIBRARY
// Present where the build names a library to preload. LD_PRELOAD loads it ahead of the others, so
// its functions take precedence over libc's. The pages are available this time, so the final check
// on the reports shows that none was opened.
TEST_F(PlayerWindow, NoAddressToOpenShowsOneAlertAndCloseEndsWithStatusOne) {
  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(),
                {{"LD_PRELOAD", QUORVEL_REFUSE_BIND_LIBRARY}});
  expectOneAlertThenStatusOne(display, player, home.path(),
                              "The player could not open an address on this machine.");
  EXPECT_TRUE(reports.allReports().empty()) << "a page was shown";
}
#endif

// Every audio type the player lists plays in the window, streamed by the
// media route as the player pages do: after a click (the user's gesture),
// each file's playback position moves on. Seven pipelines starting at once
// on a busy machine may leave one stalled; a further click starts the kinds
// not yet heard again, as a user would press play again.
TEST_F(PlayerWindow, PlaysEveryAudioTypeInTheWindow) {
  // The page script repeats this list, and the two must stay in step: a kind named here alone
  // would never be played and would count as a failure.
  const std::vector<std::string> kinds = {"flac", "mp3", "m4a", "ogg", "opus", "wav", "aiff"};
  fs::create_directories(home / "Music");
  for (const auto& kind : kinds) {
    // Five seconds of tone leave room for the page's test, which reports a kind as played once its
    // position has passed one second.
    pid_t encoder = spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=5", "-ac", "2", "-ar", "48000",
                           home / ("Music/tone." + kind)},
                          {}, home / "ffmpeg.log");
    ASSERT_EQ(waitForExit(encoder), 0) << kind << ": " << readFile(home / "ffmpeg.log");
  }
  writeFile(
      dist / "base.html",
      testPage(reports.port(),
               "const heard = new Set();\n"
               "const playing = {};\n"
               "document.addEventListener('click', () => {\n"
               "  for (const kind of ['flac', 'mp3', 'm4a', 'ogg', 'opus', 'wav', 'aiff']) {\n"
               "    if (heard.has(kind)) continue;\n"
               "    if (playing[kind]) { playing[kind].pause(); playing[kind].src = ''; }\n"
               "    const audio = new Audio('/api/simulation/media?path=' + "
               "encodeURIComponent('tone.' + kind));\n"
               "    playing[kind] = audio;\n"
               "    audio.addEventListener('timeupdate', () => {\n"
               "      if (!heard.has(kind) && audio.currentTime > 1) { heard.add(kind); "
               "report('played?kind=' + kind); }\n"
               "    });\n"
               "    audio.addEventListener('error', () => "
               "report('failed?kind=' + kind + '&code=' + audio.error.code));\n"
               "    audio.play().catch((e) => report('failed?kind=' + kind + '&code=' + e.name));\n"
               "  }\n"
               "});\n"));

  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(reports.waitFor("loaded")) << player.output();
  std::vector<std::string> unheard = kinds;
  // At most three clicks, with 20 seconds of patience per kind after the first two and 60 after
  // the last, when no further retry follows. The page skips the kinds it has heard, so a later
  // click restarts just those still in unheard.
  for (int click = 0; click < 3 && !unheard.empty(); ++click) {
    xdotool(display, {"mousemove", "--window", std::to_string(window), "640", "400", "click", "1"});
    std::vector<std::string> still;
    for (const auto& kind : unheard) {
      if (!reports.waitFor("played?kind=" + kind, std::chrono::seconds(click < 2 ? 20 : 60))) {
        still.push_back(kind);
      }
    }
    unheard = still;
  }
  for (const auto& kind : unheard) {
    // A non-fatal failure lets every silent kind be named and the player still be closed in order.
    ADD_FAILURE() << kind << " did not play; " << reports.allReports();
  }
  askToClose(display.display(), window);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

// AIFF is the type a web view may or may not decode: where this one does, it
// answers for the type (the pages ask for both of its names before they mark
// a track as unplayable), and the file plays, tells its time and seeks.
TEST_F(PlayerWindow, PlaysAndSeeksAiffWhereTheWebViewAnswersForIt) {
  fs::create_directories(home / "Music");
  // Twelve seconds leave enough sound after the seek to 8 for playback to be seen moving on from
  // there.
  pid_t encoder = spawn(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=12", "-ac", "2", "-ar", "44100", home / "Music/tone.aiff"},
      {}, home / "ffmpeg.log");
  ASSERT_EQ(waitForExit(encoder), 0) << readFile(home / "ffmpeg.log");
  // The script works in stages: past one second it reports the duration and seeks to 8, "seeked"
  // records where it landed, and a position more than half a second further reports success. A
  // landing at 8.0 is thus reported as 8 once the time passes 8.5, so a seek after which playback
  // stalls does not count.
  writeFile(
      dist / "base.html",
      testPage(reports.port(),
               "const audio = new Audio('/api/simulation/media?path=tone.aiff');\n"
               "report('answers?aiff=' + audio.canPlayType('audio/aiff') +\n"
               "       '&xaiff=' + audio.canPlayType('audio/x-aiff'));\n"
               "let sought = false;\n"
               "let landed = null;\n"
               "audio.addEventListener('seeked', () => { landed = audio.currentTime; });\n"
               "audio.addEventListener('timeupdate', () => {\n"
               "  if (!sought && audio.currentTime > 1) {\n"
               "    sought = true;\n"
               "    report('played?duration=' + Math.round(audio.duration));\n"
               "    audio.currentTime = 8;\n"
               "  } else if (landed !== null && audio.currentTime > landed + 0.5) {\n"
               "    report('sought?time=' + Math.floor(landed));\n"
               "    landed = null;\n"
               "  }\n"
               "});\n"
               "audio.addEventListener('error', () => report('failed?code=' + audio.error.code));\n"
               "document.addEventListener('click', () => audio.play().catch((e) => "
               "report('failed?code=' + e.name)));\n"));

  Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path());
  Window window = openedWindow(player);
  ASSERT_NE(window, 0u);
  auto answers = reports.waitFor("answers");
  ASSERT_TRUE(answers) << player.output();
  // canPlayType answers with an empty string for a type it cannot play. One answer under either
  // name is enough to go on; the test is skipped when both are empty.
  if ((*answers)["aiff"].empty() && (*answers)["xaiff"].empty()) {
    GTEST_SKIP() << "this web view cannot decode AIFF; the pages mark such tracks unplayable";
  }
  auto played = std::optional<std::map<std::string, std::string>>{};
  // A click supplies the gesture that play() may need. Further clicks are made while no "played"
  // report has come, with the longest wait after the last.
  for (int click = 0; click < 3 && !played; ++click) {
    xdotool(display, {"mousemove", "--window", std::to_string(window), "640", "400", "click", "1"});
    played = reports.waitFor("played", std::chrono::seconds(click < 2 ? 20 : 60));
  }
  ASSERT_TRUE(played) << reports.allReports();
  EXPECT_EQ((*played)["duration"], "12");
  auto sought = reports.waitFor("sought");
  ASSERT_TRUE(sought) << reports.allReports();
  EXPECT_EQ((*sought)["time"], "8");
  askToClose(display.display(), window);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

// The engine's processes start from the host's environment: the drawing,
// malloc and sound-stream settings the host chose reach them, and those the
// user set are left as they are.
TEST_F(PlayerWindow, TheEngineRunsWithTheLightSettingsUnlessTheUserChoseOthers) {
  // An empty optional stands for a setting the user did not make, where the host's default is
  // wanted. The second case sets all three, and each must come through unchanged.
  struct Case {
    std::optional<std::string> renderer, arenas, streams;
    std::string wantRenderer, wantArenas, wantStreams;
  };
  const std::string named = "application.icon_name='org.quorvel.Quorvel' "
                            "application.id='org.quorvel.Quorvel'";
  for (const Case& c :
       {Case{std::nullopt, std::nullopt, std::nullopt, "cairo", "2", named},
        Case{"ngl", "8", "media.role='video'", "ngl", "8", "media.role='video'"}}) {
    Player player(display.name(), home.path(), QUORVEL_EXE_PATH, dist.path(),
                  {{"GSK_RENDERER", c.renderer},
                   {"MALLOC_ARENA_MAX", c.arenas},
                   {"PULSE_PROP", c.streams}});
    Window window = openedWindow(player);
    ASSERT_NE(window, 0u) << player.output();
    ASSERT_TRUE(reports.waitFor("loaded")) << player.output();
    // The page has loaded in this launch once its web process is there.
    std::vector<pid_t> children;
    // The condition itself refreshes the list of descendants on each turn, so after the loop
    // children holds the latest look, whether it ended by count or by deadline.
    for (auto deadline = Clock::now() + kPatience;
         (children = descendants(player.pid())).size() < 2 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(children.size(), 2u) << "the engine's network and web processes";
    std::vector<std::map<std::string, std::string>> engines;
    // The environments are read while the engine's processes are still running, before the window
    // is asked to close.
    for (pid_t child : children) engines.push_back(environmentOf(child));
    for (const auto& environment : engines) {
      // A variable that is missing reads as empty text. None of the wanted values is empty, so a
      // setting that did not reach a process fails the check.
      EXPECT_EQ(environment.count("GSK_RENDERER") ? environment.at("GSK_RENDERER") : "",
                c.wantRenderer);
      EXPECT_EQ(environment.count("MALLOC_ARENA_MAX") ? environment.at("MALLOC_ARENA_MAX") : "",
                c.wantArenas);
      EXPECT_EQ(environment.count("PULSE_PROP") ? environment.at("PULSE_PROP") : "",
                c.wantStreams);
    }
    askToClose(display.display(), window);
    EXPECT_EQ(player.waitForExit(), 0) << player.output();
  }
}

}  // namespace
}  // namespace quorvel::test
