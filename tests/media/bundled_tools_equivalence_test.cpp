// The bundled ffprobe and ffmpeg against the system's (Debian's) on the
// fixture library and on files whose names lie about what they are: every
// report the player reads, every extracted picture and the whole track list
// must be the same bytes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/scan.h"
#include "media/artwork.h"
#include "media/quality.h"
#include "media/tag_probe.h"
#include "media/tool_runner.h"
#include "names/extension_sets.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Files the library holds under a name of another type, as found in the wild.
struct Impostor {
  std::string name;
  std::optional<std::string> copyOf;  // a fixture file
  std::string content;                // else this content
  std::string made = {};              // else the system's ffmpeg makes it with these arguments
};
const std::vector<Impostor>& impostors() {
  static const std::vector<Impostor> list = {
      {"Impostors/Ogg Named.mp3", "Copper Kites/Signal Fires/CD2/01 Ember.ogg", ""},
      {"Impostors/MP3 Named.m4a", "Copper Kites/Signal Fires/CD1/01 Spark.mp3", ""},
      {"Impostors/WAV Named.aiff", "Loose Tones/Test Signals/Low Hum.wav", ""},
      {"Impostors/Text Named.flac", std::nullopt, "title=Not Music\nThis is a text file.\n"},
      {"Impostors/Empty.opus", std::nullopt, ""},
      // A clip saved as a track: the quality is read from its video stream.
      {"Impostors/Video Named.m4a", std::nullopt, "",
       "-f lavfi -i testsrc=s=96x64:d=1 -f lavfi -i sine=d=1 -c:v mpeg4 -c:a aac -shortest "
       "-fflags +bitexact -flags +bitexact -f mp4"},
  };
  return list;
}

// What one run of a tool printed and how it ended.
struct Run {
  std::optional<std::string> output;  // absent when the tool did not run
  std::string status;
  bool operator==(const Run&) const = default;
};

// A folder whose ffprobe and ffmpeg run the real ones of another folder and
// keep the last run's output and status, so that a test sees the reports
// the player's own code asked for with its own arguments.
class RecordingTools {
 public:
  explicit RecordingTools(const std::string& realFolder) {
    for (const char* tool : {"ffprobe", "ffmpeg"}) {
      const std::string record = dir_ / tool;
      test::writeScript(dir_ / ("bin/" + std::string(tool)),
                        "PATH=/usr/bin:/bin\n'" + realFolder + "/" + tool + "' \"$@\" > '" +
                            record + ".out'\nstatus=$?\necho $status > '" + record +
                            ".status'\ncat '" + record + ".out'\nexit $status");
    }
  }
  std::string folder() const { return dir_ / "bin"; }
  void forget() {
    for (const char* tool : {"ffprobe", "ffmpeg"}) {
      fs::remove(dir_ / (std::string(tool) + ".out"));
      fs::remove(dir_ / (std::string(tool) + ".status"));
    }
  }
  Run last(const std::string& tool) const {
    if (!fs::exists(dir_ / (tool + ".status"))) return {};
    return {test::readFile(dir_ / (tool + ".out")), test::readFile(dir_ / (tool + ".status"))};
  }

 private:
  TempDir dir_;
};

// Everything the player reads from one file through one set of tools.
struct Reading {
  Run tagReport;
  Probe probe;
  Run qualityReport;
  QualityReport quality;
  Run artworkCheck;
  Run artworkExtraction;
  std::optional<std::string> artwork;
};

Reading readWith(RecordingTools& tools, const std::string& file) {
  const ScopedEnv path("PATH", tools.folder());
  Reading reading;
  tools.forget();
  reading.probe = probeTags(file, mediaToolsOnPath());
  reading.tagReport = tools.last("ffprobe");
  tools.forget();
  reading.quality = qualityOf(file, mediaToolsOnPath());
  reading.qualityReport = tools.last("ffprobe");
  tools.forget();
  reading.artwork = embeddedArtwork(file, mediaToolsOnPath());
  reading.artworkCheck = tools.last("ffprobe");
  reading.artworkExtraction = tools.last("ffmpeg");
  return reading;
}

class BundledTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string bundled = std::string(QUORVEL_BINARY_DIR) + "/libexec/quorvel";
    const auto systemProbe = resolveTool("ffprobe");
    const std::string fixture = test::fixtureLibrary();
    if (!fs::exists(bundled + "/ffprobe")) {
      skipReason_ = "this build made no bundled tools";
    } else if (!systemProbe || !resolveTool("ffmpeg") ||
               fs::path(*systemProbe).parent_path() !=
                   fs::path(*resolveTool("ffmpeg")).parent_path()) {
      skipReason_ = "the system's ffprobe and ffmpeg are not installed side by side";
    } else if (fixture.empty()) {
      skipReason_ = "the fixture library could not be made";
    }
    if (!skipReason_.empty()) return;
    bundledFolder_ = bundled;
    systemFolder_ = fs::path(*systemProbe).parent_path().string();
    library_ = new TempDir();
    fs::copy(fixture, library_->path(), fs::copy_options::recursive);
    for (const Impostor& impostor : impostors()) {
      const std::string target = *library_ / impostor.name;
      fs::create_directories(fs::path(target).parent_path());
      if (impostor.copyOf) {
        fs::copy_file(*library_ / *impostor.copyOf, target);
      } else if (!impostor.made.empty()) {
        const std::string command = "'" + systemFolder_ + "/ffmpeg' -nostdin -v error -y " +
                                    impostor.made + " '" + target + "'";
        if (std::system(command.c_str()) != 0) skipReason_ = "could not make " + impostor.name;
      } else {
        test::writeFile(target, impostor.content);
      }
    }
  }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  }

  // Every audio file of the library, relative to it, in a stable order.
  static std::vector<std::string> audioFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(library_->path())) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && audioExtensions().contains(extension)) {
        files.push_back(fs::relative(entry.path(), library_->path()).string());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  static inline std::string skipReason_;
  static inline std::string bundledFolder_;
  static inline std::string systemFolder_;
  static inline TempDir* library_ = nullptr;
};

TEST_F(BundledTools, EveryReportAndPictureIsTheSystemToolsOwn) {
  RecordingTools bundled(bundledFolder_);
  RecordingTools system(systemFolder_);
  int pictures = 0;
  int tagged = 0;
  const auto files = audioFiles();
  EXPECT_EQ(files.size(), 11U + impostors().size());
  for (const std::string& relative : files) {
    SCOPED_TRACE(relative);
    const std::string file = *library_ / relative;
    const Reading ours = readWith(bundled, file);
    const Reading theirs = readWith(system, file);
    EXPECT_TRUE(ours.tagReport.output.has_value()) << "the bundled ffprobe did not run";
    EXPECT_EQ(ours.tagReport, theirs.tagReport) << "tag probe report";
    EXPECT_EQ(ours.probe.tags, theirs.probe.tags);
    EXPECT_EQ(ours.probe.hasArtwork, theirs.probe.hasArtwork);
    EXPECT_EQ(ours.qualityReport, theirs.qualityReport) << "quality report";
    EXPECT_EQ(ours.quality.fault, theirs.quality.fault);
    EXPECT_EQ(ours.quality.summary, theirs.quality.summary);
    EXPECT_EQ(ours.artworkCheck, theirs.artworkCheck) << "artwork check";
    EXPECT_EQ(ours.artworkExtraction, theirs.artworkExtraction) << "artwork extraction";
    EXPECT_EQ(ours.artwork, theirs.artwork) << "extracted JPEG";
    if (ours.artwork) ++pictures;
    if (ours.probe.tags.contains("title")) ++tagged;
  }
  // The comparison was of real answers, not of two empty ones.
  EXPECT_GE(pictures, 4);
  EXPECT_GE(tagged, 8);
}

TEST_F(BundledTools, TheTrackListIsTheSameDocument) {
  const auto payloadWith = [](const std::string& folder) {
    const ScopedEnv path("PATH", folder);
    return cataloguePayload(library_->path(), [](const std::string& path) {
      return probeTags(path, mediaToolsOnPath());
    });
  };
  const std::string ours = payloadWith(bundledFolder_);
  EXPECT_EQ(ours, payloadWith(systemFolder_));
  EXPECT_NE(ours.find("\"title\":\"Solar Wind\""), std::string::npos) << ours;
}

}  // namespace
}  // namespace quorvel
