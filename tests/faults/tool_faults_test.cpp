// Media tools that misbehave while the server scans a library, reports a
// file's quality or extracts its picture: each fault costs at most the tool
// time limit (three seconds here), every answer still comes, and no child
// process is left behind.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "faults/faults_fixture.h"

namespace quorvel::test {
namespace {

constexpr const char* kPictureReport = R"({"streams":[{"disposition":{"attached_pic":1}}]})";

struct ToolFault {
  const char* name;
  std::string ffprobe;  // script bodies
  std::string ffmpeg;
};

std::string printing(const std::string& text) { return "printf '%s' '" + text + "'"; }

// Each fault hits the tag probe and the quality report (ffprobe), or the
// picture extraction (ffmpeg, reached once ffprobe reports a picture).
const std::vector<ToolFault>& toolFaults() {
  const std::string picture = printing(kPictureReport);
  static const std::vector<ToolFault> faults = {
      {"ProbeHangs", "exec sleep 600", "printf 'picture'"},
      // The tool ends, but a process it started keeps its output open.
      {"ProbeLeavesItsOutputOpen", "sleep 600 & echo $! >> \"$0.pids\"; printf '{'",
       "printf 'picture'"},
      {"ProbeDiesByASignal", "printf '{\"format\":'; kill -SEGV $$", "printf 'picture'"},
      {"ProbePrintsBrokenJson", printing(R"({"format":{"tags":{"title":"Bro)"), "printf 'picture'"},
      {"ToolsFloodStandardError", "head -c 50000000 /dev/zero >&2; " + picture,
       "head -c 50000000 /dev/zero >&2; printf 'picture'"},
      {"ExtractorHangs", picture, "exec sleep 600"},
      {"ExtractorLeavesItsOutputOpen", picture,
       "sleep 600 & echo $! >> \"$0.pids\"; printf 'pict'"},
      {"ExtractorDiesByASignal", picture, "printf 'pict'; kill -KILL $$"},
      {"ToolsExitWithAFailure", picture + "; exit 3", "printf 'pict'; exit 1"},
  };
  return faults;
}

void PrintTo(const ToolFault& fault, std::ostream* out) { *out << fault.name; }

class ToolFaults : public FaultTest, public ::testing::WithParamInterface<ToolFault> {
 protected:
  void TearDown() override {
    FaultTest::TearDown();
    // The processes a fake tool left running (see LeavesItsOutputOpen).
    for (const char* tool : {"ffprobe", "ffmpeg"}) {
      std::istringstream pids(readFile(site.dir / (std::string("bin/") + tool + ".pids")));
      for (pid_t pid; pids >> pid;) kill(pid, SIGKILL);
    }
  }
};

TEST_P(ToolFaults, EveryAnswerStillComesAndNoChildIsLeft) {
  const ToolFault& fault = GetParam();
  fakeTool("ffprobe", fault.ffprobe);
  fakeTool("ffmpeg", fault.ffmpeg);
  writeFile(site.music + "/Act/Album/01 First.mp3", "not really audio");
  writeFile(site.music + "/Act/Album/02 Second.flac", "not really audio");
  extraEnvironment["QUORVEL_LIMITS"] = "tool=3000";
  startServer();

  const HttpResponse tracks = request(server->port(), "GET", "/api/simulation/tracks");
  ASSERT_EQ(tracks.status, 200) << tracks.raw.substr(0, 300);
  const auto document = nlohmann::json::parse(tracks.body, nullptr, false);
  ASSERT_TRUE(document.is_object()) << tracks.body;
  ASSERT_EQ(document["tracks"].size(), 2u) << tracks.body;
  for (const auto& track : document["tracks"]) {
    // Names from the folders and file names when the tags are unreadable.
    const std::string title = track["title"];
    EXPECT_TRUE(title == "First" || title == "Second") << title;
    EXPECT_EQ(track["artist"], "Act");
  }

  const HttpResponse quality =
      request(server->port(), "GET", "/api/simulation/quality?path=Act%2FAlbum%2F01%20First.mp3");
  EXPECT_TRUE(quality.status == 200 || quality.status == 404) << quality.raw;
  EXPECT_TRUE(nlohmann::json::parse(quality.body, nullptr, false).is_object()) << quality.raw;

  const HttpResponse cover =
      request(server->port(), "GET", "/api/simulation/cover?path=Act%2FAlbum%2F01%20First.mp3");
  if (cover.status == 200) {
    EXPECT_EQ(cover.body, "picture");  // only a tool that ended well is believed
  } else {
    EXPECT_EQ(cover.status, 404) << cover.raw;
    EXPECT_EQ(cover.body, "Artwork not found");
  }
  expectNothingLeaked();
}

// Running or a zombie no one will reap counts as left behind.
bool processLives(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// A player killed in the middle of a scan (the session ended, the machine
// out of memory) takes its tool runs with it: a hung tool does not outlive
// it for good.
TEST_F(FaultTest, AToolRunEndsWithTheServerThatStartedIt) {
  fakeTool("ffprobe", "echo $$ >> \"$0.pids\"; exec sleep 600");
  writeFile(site.music + "/Act/Album/01 First.mp3", "not really audio");
  startServer();
  const int client = connectTo(server->port());
  ASSERT_GE(client, 0);
  const std::string ask = "GET /api/simulation/tracks HTTP/1.1\r\n\r\n";
  ASSERT_EQ(send(client, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));

  const std::string pids = site.dir / "bin/ffprobe.pids";
  pid_t tool = 0;
  for (int tries = 0; tries < 100 && tool == 0; ++tries) {
    std::istringstream(readFile(pids)) >> tool;
    if (tool == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(tool, 0) << "the probe never started";
  EXPECT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  server.reset();
  close(client);

  bool lives = true;
  for (int tries = 0; tries < 40 && lives; ++tries) {
    lives = processLives(tool);
    if (lives) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (lives) kill(tool, SIGKILL);
  EXPECT_FALSE(lives) << "the probe outlived the server";
}

INSTANTIATE_TEST_SUITE_P(Faults, ToolFaults, ::testing::ValuesIn(toolFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
