// An installed player reads tags, covers and quality with its own ffprobe
// and ffmpeg, whatever PATH holds, unless QUORVEL_TOOLS=path hands the choice
// back to PATH.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// This picture sits inside the MP3, so serving it needs a working tool: the tests below get 200
// with the bundled ones and 404 with the fakes.
constexpr const char* kEmbeddedCover =
    "/api/simulation/cover?path=Copper%20Kites%2FSignal%20Fires%2FCD1%2F01%20Spark.mp3";
constexpr const char* kFlacQuality =
    "/api/simulation/"
    "quality?path=Aurora%20Lane%2FNorthern%20Lights%20(2019)%2F01%20-%20Polar%20Dawn.flac";

class InstalledTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(std::string(QUORVEL_BINARY_DIR) + "/libexec/quorvel/ffprobe")) return;
    prefix_ = new TempDir();
    // Each test is a process of its own, and two installs of one build tree
    // at once write its install manifest over each other.
    const std::string command = std::string("flock '") + QUORVEL_BINARY_DIR +
                                "/.install.lock' '" + QUORVEL_CMAKE_COMMAND + "' --install '" +
                                QUORVEL_BINARY_DIR + "' --prefix '" + prefix_->path() +
                                "' >/dev/null";
    installed_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override {
    if (prefix_ == nullptr) GTEST_SKIP() << "this build made no bundled tools";
    // Bundled tools that cannot be installed are a failure, whereas tools that were never built
    // are a skip.
    ASSERT_TRUE(installed_) << "cmake --install failed";
    const std::string library = fixtureLibrary();
    if (library.empty()) GTEST_SKIP() << "the fixture library could not be made";
    // Site has already made the music folder, so the library's contents land directly in it.
    fs::copy(library, site.music, fs::copy_options::recursive);
    // Tools on PATH that would give themselves away: they record that they
    // ran and answer nothing.
    for (const char* tool : {"ffprobe", "ffmpeg"}) {
      writeScript(site.dir / ("fake/" + std::string(tool)),
                  "echo ran >> '" + (site.dir / "fake/ran") + "'\nexit 1");
    }
  }

  std::unique_ptr<HeadlessServer> start(const std::string& path, bool toolsFromPath = false) {
    auto environment = site.environment();
    environment["PATH"] = path;
    // Without a value the variable is unset, so a setting in the environment of the test run
    // cannot change the choice of tools.
    environment["QUORVEL_TOOLS"] =
        toolsFromPath ? std::optional<std::string>("path") : std::nullopt;
    // Starts the installed executable, not the one in the build tree, so that it finds the tools
    // installed with it.
    return std::make_unique<HeadlessServer>(environment, std::vector<std::string>{},
                                            prefix_->path() + "/bin/quorvel");
  }

  // The titles the track list holds, in its order.
  static std::vector<std::string> titles(std::uint16_t port) {
    const HttpResponse tracks = request(port, "GET", "/api/simulation/tracks");
    const nlohmann::json document = nlohmann::json::parse(tracks.body);
    std::vector<std::string> found;
    for (const auto& track : document["tracks"]) {
      if (track["title"].is_string()) found.push_back(track["title"]);
    }
    return found;
  }

  bool fakesRan() const { return fs::exists(site.dir / "fake/ran"); }

  static inline TempDir* prefix_ = nullptr;
  static inline bool installed_ = false;
  Site site;
};

TEST_F(InstalledTools, ReadTagsCoversAndQualityWithNoneOnPathOrImpostorsFirst) {
  // First a PATH with no tools at all, then one where the fakes come before the system folders.
  // The slash binds tighter than the plus, so the text is appended to the finished path.
  for (const std::string& path : {site.dir / "nowhere", site.dir / "fake" + ":/usr/bin:/bin"}) {
    SCOPED_TRACE(path);
    const auto server = start(path);
    ASSERT_TRUE(server->started()) << server->standardError();
    const auto found = titles(server->port());
    // A title only the tags know (the file is "03 - Track Three.flac").
    EXPECT_NE(std::find(found.begin(), found.end(), "Solar Wind"), found.end());

    const HttpResponse cover = request(server->port(), "GET", kEmbeddedCover);
    EXPECT_EQ(cover.status, 200);
    // FF D8 are the first two bytes of a JPEG.
    EXPECT_EQ(cover.body.substr(0, 2), "\xFF\xD8");

    const HttpResponse quality = request(server->port(), "GET", kFlacQuality);
    ASSERT_EQ(quality.status, 200) << quality.raw;
    EXPECT_EQ(nlohmann::json::parse(quality.body)["bits"], 16);
    // Checked after the tag, cover and quality requests, so a fake used for any of them would have
    // left its mark.
    EXPECT_FALSE(fakesRan());
  }
}

TEST_F(InstalledTools, QuorvelToolsPathRunsTheToolsThatPathFinds) {
  // The fakes are first on PATH and fail; real tools in the later folders are not tried in their
  // place, so both the tag title and the cover are missing.
  const auto server = start(site.dir / "fake" + ":/usr/bin:/bin", true);
  ASSERT_TRUE(server->started()) << server->standardError();
  const auto found = titles(server->port());
  EXPECT_EQ(std::find(found.begin(), found.end(), "Solar Wind"), found.end());
  EXPECT_EQ(request(server->port(), "GET", kEmbeddedCover).status, 404);
  EXPECT_TRUE(fakesRan());
}

}  // namespace
}  // namespace quorvel::test
