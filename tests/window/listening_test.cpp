// The player heard as a listener hears it: the real pages in the window play to
// a null sink of their own on the tests' sound server (PULSE_SERVER, which ctest
// starts), and what reaches the sink's monitor is recorded and measured: which
// tones come, for how long, and the silence between them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "window/window_fixture.h"

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;
// Below this a sample is silence (about -60 dBFS): the tones are far above it.
constexpr int kQuiet = 33;
// What the tests allow a machine busy with other tests (the sound server's own
// underruns); what the pages themselves add is measured by bench/player_audio.mjs.
constexpr double kLongestSilenceMs = 100;
constexpr double kToneSlack = 0.25;

std::string runForOutput(const std::vector<std::string>& command, const std::string& scratch) {
  const std::string log = scratch + "/pactl-output.log";
  unlink(log.c_str());
  pid_t pid = spawn(command, {}, log);
  if (pid < 0 || waitForExit(pid) != 0) return "";
  return readFile(log);
}

// A null sink of the test's own on the sound server, and its monitor recorded
// (left channel, 48 kHz) from the moment the sink exists.
class SinkRecording {
 public:
  explicit SinkRecording(const std::string& scratch) : scratch_(scratch) {
    static std::atomic<int> made{0};
    name_ = "quorvel_listen_" + std::to_string(getpid()) + "_" + std::to_string(made++);
    std::string module = runForOutput({QUORVEL_PACTL_PATH, "load-module", "module-null-sink",
                                       "sink_name=" + name_, "rate=48000", "channels=2"},
                                      scratch_);
    if (module.empty()) return;
    module_ = std::stoi(module);
    std::istringstream sinks(
        runForOutput({QUORVEL_PACTL_PATH, "list", "short", "sinks"}, scratch_));
    for (std::string line; std::getline(sinks, line);) {
      std::istringstream fields(line);
      std::string index, name;
      if (fields >> index >> name && name == name_) index_ = index;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_ = spawnProcess({QUORVEL_PAREC_PATH, "-d", name_ + ".monitor", "--raw", "--format=s16le",
                         "--rate=48000", "--channels=2", "--latency-msec=10"},
                        {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buffer[8192];
      std::string pending;
      for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t frames = pending.size() / 4;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < frames; ++i) {
          std::int16_t left;
          std::memcpy(&left, pending.data() + i * 4, 2);
          samples_.push_back(left);
        }
        pending.erase(0, frames * 4);
      }
      close(fd);
    });
  }
  ~SinkRecording() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (module_ >= 0)
      runForOutput({QUORVEL_PACTL_PATH, "unload-module", std::to_string(module_)}, scratch_);
  }
  SinkRecording(const SinkRecording&) = delete;
  SinkRecording& operator=(const SinkRecording&) = delete;

  bool recording() const { return pid_ > 0; }
  const std::string& sink() const { return name_; }
  // What the sound server lists of the streams playing to this sink (other
  // tests' players may have streams of their own on other sinks).
  std::string streams() const {
    const std::string all = runForOutput({QUORVEL_PACTL_PATH, "list", "sink-inputs"}, scratch_);
    std::string ours;
    std::size_t at = all.find("Sink Input #");
    while (at != std::string::npos) {
      const std::size_t next = all.find("Sink Input #", at + 1);
      const std::string block = all.substr(at, next == std::string::npos ? next : next - at);
      if (!index_.empty() && block.find("\n\tSink: " + index_ + "\n") != std::string::npos)
        ours += block;
      at = next;
    }
    return ours;
  }
  std::size_t heardSoFar() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  std::vector<std::int16_t> heard() {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::string scratch_;
  std::string name_;
  std::string index_;  // the sink's number on the sound server
  int module_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
};

struct Heard {
  int frequency = 0;  // the nearest of the tones looked for
  double seconds = 0;
};

// The tones heard, in order: 10 ms windows named by their frequency (from zero
// crossings), runs of one name joined.
std::vector<Heard> tonesIn(const std::vector<std::int16_t>& samples,
                           const std::vector<int>& frequencies) {
  const std::size_t window = kRate / 100;
  std::vector<Heard> tones;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    int peak = 0;
    int crossings = 0;
    for (std::size_t i = at; i < at + window; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
      if (i > at && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    if (peak <= kQuiet) continue;
    double frequency = crossings / 2.0 * 100.0;
    int nearest = frequencies.front();
    for (int f : frequencies)
      if (std::abs(f - frequency) < std::abs(nearest - frequency)) nearest = f;
    if (tones.empty() || tones.back().frequency != nearest) tones.push_back({nearest, 0});
    tones.back().seconds += 0.01;
  }
  // A window that straddles two tones reads between them: not a tone of its own.
  std::vector<Heard> kept;
  for (const auto& tone : tones)
    if (tone.seconds > 0.025) kept.push_back(tone);
  return kept;
}

// The first sample louder than silence at or after `from`, or absent.
std::optional<std::size_t> firstSound(const std::vector<std::int16_t>& samples, std::size_t from) {
  for (std::size_t i = from; i < samples.size(); ++i)
    if (std::abs(static_cast<int>(samples[i])) > kQuiet) return i;
  return std::nullopt;
}

// The longest silence between the first sound and the last, in milliseconds.
double longestSilenceMs(const std::vector<std::int16_t>& samples) {
  auto first = firstSound(samples, 0);
  if (!first) return 0;
  std::size_t last = samples.size() - 1;
  while (last > *first && std::abs(static_cast<int>(samples[last])) <= kQuiet) --last;
  std::size_t run = 0, longest = 0;
  for (std::size_t i = *first; i <= last; ++i) {
    run = std::abs(static_cast<int>(samples[i])) <= kQuiet ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest * 1000.0 / kRate;
}

std::string describe(const std::vector<Heard>& tones) {
  std::string text;
  for (const auto& tone : tones)
    text += std::to_string(tone.frequency) + " Hz for " + std::to_string(tone.seconds) + " s; ";
  return text;
}

class Listening : public PlayerWindow {
 protected:
  void SetUp() override {
    PlayerWindow::SetUp();
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
        << "no sound server: ctest starts the tests' own (tests/support/sound-server)";
    ASSERT_TRUE(fs::exists(std::string(QUORVEL_PAGES_DIR) + "/base.html"))
        << "the player pages are not built (make web builds them)";
    fs::create_directories(home / "Music/Tones");
    fs::create_directories(home / "state/quorvel-player");
  }

  // A tone of one frequency, 48 kHz stereo FLAC, tagged as a track of the album.
  nlohmann::json makeTone(const std::string& title, int frequency, double seconds, int number) {
    const std::string id = "Tones/" + std::to_string(number) + " " + title + ".flac";
    pid_t encoder = spawn({"ffmpeg",
                           "-nostdin",
                           "-loglevel",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=" + std::to_string(frequency) +
                               ":duration=" + std::to_string(seconds) + ":sample_rate=48000",
                           "-ac",
                           "2",
                           "-metadata",
                           "title=" + title,
                           "-metadata",
                           "artist=Test Act",
                           "-metadata",
                           "album=Tones",
                           "-metadata",
                           "track=" + std::to_string(number),
                           home / ("Music/" + id)},
                          {}, home / "ffmpeg.log");
    EXPECT_EQ(waitForExit(encoder), 0) << readFile(home / "ffmpeg.log");
    std::string escaped;
    for (char c : id)
      escaped += c == '/' ? std::string("%2F") : c == ' ' ? "%20" : std::string(1, c);
    return {
        {"id", id},         {"title", title},    {"artist", "Test Act"},
        {"album", "Tones"}, {"albumArtist", ""}, {"year", ""},
        {"cover", ""},      {"qualityUrl", ""},  {"url", "/api/simulation/media?path=" + escaped}};
  }

  // What the pages remember: these tracks queued, the first current at `position`.
  void remember(const nlohmann::json& tracks, double position) {
    nlohmann::json state = {
        {"queue", {{"tracks", tracks}, {"current", 0}}},
        {"position", position},
        {"settings", {{"volume", 1}, {"muted", false}, {"shuffle", false}, {"repeat", "off"}}}};
    writeFile(home / "state/quorvel-player/pages.json", state.dump());
  }

  Window shownWindow(Player& player) {
    std::optional<Window> window;
    auto deadline = Clock::now() + kPatience;
    while (!(window = windowOf(display.display(), player.pid())) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(window) << player.output();
    return window.value_or(0);
  }

  // Waits until the window's title (the pages name the current track in it)
  // starts with `title`.
  bool titleBecomes(Window window, const std::string& title, std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      if (windowTitle(display.display(), window).rfind(title, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits until sound has come after `from` and the last second heard is silent.
  static bool playedOut(SinkRecording& recording, std::size_t from, std::chrono::seconds patience) {
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::vector<std::int16_t> heard = recording.heard();
      if (heard.size() < from + kRate) continue;
      auto sound = firstSound(heard, from);
      if (sound && *sound + kRate < heard.size() && !firstSound(heard, heard.size() - kRate))
        return true;
    }
    return false;
  }

  // Space, as the listener presses it, until the pages say the track plays (a
  // machine still busy starting the window may take the first press as none).
  // The number of samples heard when the press that started it was made.
  std::optional<std::size_t> pressPlay(Window window, SinkRecording& recording,
                                       const std::string& title) {
    for (int press = 0; press < 3; ++press) {
      std::size_t at = recording.heardSoFar();
      xdotool(display, {"windowfocus", "--sync", std::to_string(window), "key", "space"});
      if (titleBecomes(window, title, std::chrono::seconds(5))) return at;
    }
    return std::nullopt;
  }

  // The window on `pages`, playing to a sink of its own that is recorded: shown,
  // left open for `sitOpen`, then Space until the pages say `title` plays.
  void launchAndPlay(const std::string& pages, std::chrono::seconds sitOpen,
                     const std::string& title) {
    recorder = std::make_unique<SinkRecording>(home.path());
    ASSERT_TRUE(recorder->recording()) << "the sound server gave no sink to record";
    launched = std::make_unique<Player>(
        display.name(), home.path(), QUORVEL_EXE_PATH, pages,
        std::map<std::string, std::optional<std::string>>{{"PULSE_SINK", recorder->sink()}});
    shown = shownWindow(*launched);
    ASSERT_NE(shown, 0u);
    std::this_thread::sleep_for(sitOpen);
    pressedAt = pressPlay(shown, *recorder, title);
    ASSERT_TRUE(pressedAt) << launched->output();
  }

  // Everything heard, once the sound after the press has played out.
  void heardToTheEnd(std::chrono::seconds patience, std::vector<std::int16_t>& heard) {
    ASSERT_TRUE(playedOut(*recorder, *pressedAt, patience));
    heard = recorder->heard();
  }

  // Closed as the listener closes it: the player ends with status 0.
  void closeWindow() {
    askToClose(display.display(), shown);
    EXPECT_EQ(launched->waitForExit(), 0) << launched->output();
  }

  // In this order, so that the player ends before its sink goes.
  std::unique_ptr<SinkRecording> recorder;
  std::unique_ptr<Player> launched;
  Window shown = 0;
  std::optional<std::size_t> pressedAt;  // samples heard when the press that started it was made
};

TEST_F(Listening, AnAlbumOfThreeTonesIsHeardWholeInOrderWithNoSilenceAtTheJoins) {
  nlohmann::json tracks = nlohmann::json::array();
  tracks.push_back(makeTone("Low", 440, 2, 1));
  tracks.push_back(makeTone("Middle", 660, 2, 2));
  tracks.push_back(makeTone("High", 880, 2, 3));
  remember(tracks, 0);
  ASSERT_NO_FATAL_FAILURE(launchAndPlay(QUORVEL_PAGES_DIR, std::chrono::seconds(2), "Low"));
  // The title names each track in turn.
  EXPECT_TRUE(titleBecomes(shown, "High", std::chrono::seconds(20)));
  std::vector<std::int16_t> heard;
  ASSERT_NO_FATAL_FAILURE(heardToTheEnd(std::chrono::seconds(20), heard));

  std::vector<Heard> tones = tonesIn(heard, {440, 660, 880});
  ASSERT_EQ(tones.size(), 3u) << describe(tones) << launched->output();
  const int expected[] = {440, 660, 880};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tones[i].frequency, expected[i]) << describe(tones);
    // Whole: none of a track's sound lost, none of it heard twice over.
    EXPECT_NEAR(tones[i].seconds, 2.0, kToneSlack) << describe(tones);
  }
  EXPECT_LE(longestSilenceMs(heard), kLongestSilenceMs) << describe(tones) << launched->output();
  closeWindow();
}

TEST_F(Listening, AResumeAfterARelaunchAndAWaitSoundsAtOnceFromWhereItStood) {
  remember(nlohmann::json::array({makeTone("Long", 550, 6, 1)}), 2.0);
  // The window sits open a while before the listener presses play.
  ASSERT_NO_FATAL_FAILURE(launchAndPlay(QUORVEL_PAGES_DIR, std::chrono::seconds(6), "Long"));
  std::vector<std::int16_t> heard;
  ASSERT_NO_FATAL_FAILURE(heardToTheEnd(std::chrono::seconds(20), heard));

  auto sound = firstSound(heard, *pressedAt);
  ASSERT_TRUE(sound) << "nothing was heard";
  EXPECT_LT((*sound - *pressedAt) * 1000.0 / kRate, 500.0) << "from the press to the sound, ms";
  std::vector<Heard> tones = tonesIn(heard, {550});
  ASSERT_EQ(tones.size(), 1u) << describe(tones) << launched->output();
  // From 0:02 to the end of the six seconds.
  EXPECT_NEAR(tones[0].seconds, 4.0, kToneSlack) << describe(tones);
  EXPECT_LE(longestSilenceMs(heard), kLongestSilenceMs) << describe(tones) << launched->output();
  closeWindow();
}

TEST_F(Listening, AClockThatStandsStillWhilePlayingIsStartedAgainFromWhereItStoodAndLogged) {
  // The real pages with one script more: the element, once it says it plays, goes
  // nowhere while not paused (rate 0), as one the sound server never ran. WebKitGTK
  // still hands over the sound it had decoded, then silence, which the audio graph
  // counts as heard: a restart from the graph's clock would skip it.
  TempDir pages;
  fs::copy(QUORVEL_PAGES_DIR, pages.path(), fs::copy_options::recursive);
  writeFile(pages / "stand-still.js",
            "addEventListener('playing', (event) => { event.target.playbackRate = 0; },\n"
            "                 { capture: true, once: true });\n");
  std::string base = readFile(pages / "base.html");
  base.replace(base.find("</head>"), 0, "<script defer src=\"./stand-still.js\"></script>");
  writeFile(pages / "base.html", base);
  remember(nlohmann::json::array({makeTone("Long", 550, 4, 1)}), 0);
  ASSERT_NO_FATAL_FAILURE(launchAndPlay(pages.path(), std::chrono::seconds(2), "Long"));
  // The stall is silence of its own: only once the host has started the track
  // again can a silent second mean the end.
  const auto restarted = Clock::now() + std::chrono::seconds(30);
  while (launched->output().find("started again from there") == std::string::npos &&
         Clock::now() < restarted)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::int16_t> heard;
  ASSERT_NO_FATAL_FAILURE(heardToTheEnd(std::chrono::seconds(30), heard));

  // The rest of the track from where its sound stood: the whole four seconds, none
  // of them twice. (How much of the stall is heard as silence is the engine's: it
  // hands over what it had decoded, a second or more on some sound servers.)
  std::vector<Heard> tones = tonesIn(heard, {550});
  ASSERT_EQ(tones.size(), 1u) << describe(tones) << launched->output();
  EXPECT_NEAR(tones[0].seconds, 4.0, kToneSlack) << describe(tones);
  closeWindow();
  // One line in the host's log says how long it stood, and where.
  const std::string output = launched->output();
  const std::regex line(
      R"(\[playback\] the track's clock stood still for (\d+) ms at (\d+\.\d\d) s while it should have played; started again from there)");
  auto found = std::sregex_iterator(output.begin(), output.end(), line);
  ASSERT_EQ(std::distance(found, std::sregex_iterator()), 1) << output;
  EXPECT_GE(std::stoi((*found)[1]), 500) << output;
  EXPECT_LT(std::stod((*found)[2]), 4.0) << output;
}

// Paused for a moment, the player keeps no stream of its own open to the sound
// server (nothing there works for a player that plays nothing); played on, the
// track goes on from where it was paused, none of it lost or heard twice.
TEST_F(Listening, PausedAMomentItKeepsNoStreamOpenAndPlaysOnFromWhereItStood) {
  remember(nlohmann::json::array({makeTone("Long", 550, 6, 1)}), 0);
  ASSERT_NO_FATAL_FAILURE(launchAndPlay(QUORVEL_PAGES_DIR, std::chrono::seconds(2), "Long"));
  const std::string ours = "application.name = \"Quorvel\"";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(recorder->streams().find(ours), std::string::npos) << recorder->streams();
  xdotool(display, {"windowfocus", "--sync", std::to_string(shown), "key", "space"});
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_EQ(recorder->streams().find(ours), std::string::npos) << recorder->streams();
  xdotool(display, {"windowfocus", "--sync", std::to_string(shown), "key", "space"});
  std::vector<std::int16_t> heard;
  ASSERT_NO_FATAL_FAILURE(heardToTheEnd(std::chrono::seconds(20), heard));

  std::vector<Heard> tones = tonesIn(heard, {550});
  ASSERT_EQ(tones.size(), 1u) << describe(tones) << launched->output();
  // Heard while it played, before the pause and after it: the whole six seconds.
  EXPECT_NEAR(tones[0].seconds, 6.0, kToneSlack) << describe(tones);
  closeWindow();
}

}  // namespace
}  // namespace quorvel::test
