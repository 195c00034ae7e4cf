#include "server/handlers/handlers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "media/media_fixtures.h"
#include "server/handler_fixture.h"

namespace quorvel {
namespace {

using test::HttpResponse;
using test::writeFile;

// One music folder for the whole program, made before any test runs.
class MusicFolder : public ::testing::Environment {
 public:
  void SetUp() override { folder_ = std::make_unique<test::TempDir>(); }
  void TearDown() override { folder_.reset(); }
  static const std::string& root() { return folder_->path(); }
  static std::string path(const std::string& relative) { return root() + "/" + relative; }

 private:
  // Exists only between SetUp and TearDown; root() and path() dereference it, so they must not be
  // called from static initializers.
  static inline std::unique_ptr<test::TempDir> folder_;
};

// Registered during static initialization, ahead of the test run. GoogleTest takes ownership of
// the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kMusicFolder =
    ::testing::AddGlobalTestEnvironment(new MusicFolder);

HttpResponse askForCover(const std::optional<std::string>& path,
                         const std::string& method = "GET") {
  DedezUdirero request;
  request.method = method;
  request.path = "/api/simulation/cover";
  // No path leaves the parameter out altogether, which is a different request from one with an
  // empty value.
  if (path) request.query.set("path", *path);
  return test::callHandler(handleCover, request, Paths{MusicFolder::root(), {}, {}, {}});
}

// The names of a folder in the file system's listing order.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* item = readdir(d)) names.emplace_back(item->d_name);
    closedir(d);
  }
  return names;
}

void expectNotFound(const HttpResponse& response, const std::string& what) {
  EXPECT_EQ(
      response.raw,
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 17\r\n"
      "Connection: close\r\n\r\nArtwork not found")
      << what;
}

void expectPicture(const HttpResponse& response, const std::string& type, const std::string& file) {
  const std::string bytes = test::readFile(file);
  ASSERT_EQ(response.status, 200) << file;
  // Compared as an ordered list, so a header that is added, dropped or moved fails the test.
  EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", type},
                                  {"Cache-Control", "no-store"},
                                  {"Content-Length", std::to_string(bytes.size())},
                                  {"Connection", "close"}}));
  EXPECT_EQ(response.body, bytes);
}

TEST(CoverRoute, SendsThePictureBesideTheFile) {
  // A decoy: it is a valid picture, but Cover.JPG has to win by its name.
  writeFile(MusicFolder::path("Named/back.png"), "PNG back");
  writeFile(MusicFolder::path("Named/Cover.JPG"), std::string("\xFF\xD8 front cover \xFF\xD9", 17));
  writeFile(MusicFolder::path("Named/01 Song.mp3"), "audio");
  writeFile(MusicFolder::path("Missing/folder.webp"), "webp bytes");
  writeFile(MusicFolder::path("Shared/artwork.png"), std::string(3000, 'p'));
  std::filesystem::create_directories(MusicFolder::path("Linked"));
  // The target is relative to the Linked folder. The link's own size would be the 21 characters of
  // that target, against the picture's 3000 bytes, so a wrong size shows in Content-Length.
  std::filesystem::create_symlink("../Shared/artwork.png", MusicFolder::path("Linked/cover.png"));
  struct Case {
    std::string path, type, picture;
  };
  const std::vector<Case> cases = {
      // The pattern ignores case and the extension is compared lower-cased.
      {"Named/01 Song.mp3", "image/jpeg", "Named/Cover.JPG"},
      // A leading slash still names a file inside the music folder.
      {"/Named/01 Song.mp3", "image/jpeg", "Named/Cover.JPG"},
      // The audio file itself is only opened for an embedded picture.
      {"Missing/not here.ogg", "image/webp", "Missing/folder.webp"},
      // The size announced is the linked picture's, not the link's own.
      {"Linked/song.mp3", "image/png", "Shared/artwork.png"},
  };
  // No tool is given any output, so a picture can come only from the folder.
  test::FakeTools noTools;
  for (const Case& c : cases) {
    expectPicture(askForCover(c.path), c.type, MusicFolder::path(c.picture));
  }
}

TEST(CoverRoute, TakesTheFirstPictureInListingOrderWhenNoneIsNamed) {
  writeFile(MusicFolder::path("Scans/scan1.png"), "first scan");
  writeFile(MusicFolder::path("Scans/scan2.png"), "second scan");
  writeFile(MusicFolder::path("Scans/notes.txt"), "not a picture");
  std::string first;
  // Listing order depends on the file system, so the expected file is found by reading the folder
  // here instead of being fixed. The prefix test passes over "notes.txt" and the dot entries.
  for (const std::string& name : listing(MusicFolder::path("Scans"))) {
    if (name.rfind("scan", 0) == 0) {
      first = name;
      break;
    }
  }
  test::FakeTools noTools;
  expectPicture(askForCover("Scans/track.flac"), "image/png", MusicFolder::path("Scans/" + first));
}

TEST(CoverRoute, FallsBackToTheEmbeddedPicture) {
  // None of the entries in this folder may be served: a dot-name, an extension outside the image
  // set, and a directory with a matching name.
  writeFile(MusicFolder::path("Hidden/.cover.jpg"), "hidden");
  writeFile(MusicFolder::path("Hidden/scan.bmp"), "not an image of the set");
  writeFile(MusicFolder::path("Hidden/song.flac"), "audio");
  // A folder named like a picture has no bytes to send.
  std::filesystem::create_directories(MusicFolder::path("Hidden/artwork.jpg"));
  test::FakeTools tools;
  // Asked before the tools have output, which shows that the folder alone yields nothing and the
  // later success comes from the embedded picture.
  expectNotFound(askForCover("Hidden/song.flac"), "no picture, no tools");

  tools.printing("ffprobe", R"({"streams":[{"disposition":{"attached_pic":1}}]})");
  tools.printing("ffmpeg", "embedded jpeg");
  const HttpResponse response = askForCover("Hidden/song.flac");
  // Unlike a picture read from the folder, an embedded one carries no Cache-Control header.
  EXPECT_EQ(response.raw,
            "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 13\r\nConnection: "
            "close\r\n\r\n"
            "embedded jpeg");
  EXPECT_EQ(tools.argumentsOf("ffprobe").back(), MusicFolder::path("Hidden/song.flac"));
  // The input file is expected at index 3 of the ffmpeg arguments and last for ffprobe, so
  // reordering either command line means updating these checks.
  EXPECT_EQ(tools.argumentsOf("ffmpeg").at(3), MusicFolder::path("Hidden/song.flac"));
}

TEST(CoverRoute, RefusesPathsThatAreNoAudioFileOfTheLibrary) {
  writeFile(MusicFolder::path("Refused/cover.jpg"), "picture");
  writeFile(MusicFolder::path("Refused/song.mp3"), "audio");
  const test::TempDir outside;
  writeFile(outside / "cover.jpg", "outside picture");
  const std::string outsideName = std::filesystem::path(outside.path()).filename();
  // path("") ends in a slash, so filename() alone would be empty; parent_path() drops the slash
  // first.
  const std::string rootName =
      std::filesystem::path(MusicFolder::path("")).parent_path().filename();

  // With a cover in the folder and working tools, both sources could answer, so a 404 has to come
  // from the path being refused.
  test::FakeTools tools;
  tools.printing("ffprobe", R"({"streams":[{"disposition":{"attached_pic":1}}]})");
  tools.printing("ffmpeg", "embedded jpeg");
  const std::vector<std::optional<std::string>> paths = {
      std::nullopt,
      "",
      ".",
      "Refused/cover.jpg",  // a picture itself
      "Refused",
      "Refused/",
      "Refused/song.mp3/..",
      "../" + outsideName + "/song.mp3",
      "Refused/../../" + outsideName + "/song.mp3",
      "../" + rootName + "2/song.mp3",
  };
  for (const auto& path : paths) expectNotFound(askForCover(path), path.value_or("(no path)"));
  // Refusal has to come before any probing, not after a probe that found nothing.
  EXPECT_FALSE(tools.ran("ffprobe"));
}

TEST(CoverRoute, AnswersOtherMethodsNotFound) {
  writeFile(MusicFolder::path("Methods/cover.jpg"), "picture");
  expectNotFound(askForCover("Methods/song.mp3", "POST"), "POST");
  // HEAD is refused like POST although a cover exists; the answer still announces the 17 bytes of
  // the message but sends no body.
  const HttpResponse head = askForCover("Methods/song.mp3", "HEAD");
  EXPECT_EQ(
      head.raw,
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 17\r\n"
      "Connection: close\r\n\r\n");
}

using test::RealFiles;

TEST_F(RealFiles, CoverRouteExtractsARealEmbeddedPicture) {
  // Copied under the music root because the handler serves only paths inside it. The new folder
  // holds no picture, which leaves the embedded one as the only source.
  const std::string copy = MusicFolder::path("Real/01 Spark.mp3");
  writeFile(copy, test::readFile(file("Copper Kites/Signal Fires/CD1/01 Spark.mp3")));
  const HttpResponse response = askForCover("Real/01 Spark.mp3");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(response.header("Cache-Control"), std::nullopt);
  EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
  // FF D8 is the marker that starts a JPEG, so real picture data came back.
  EXPECT_EQ(response.body.substr(0, 2), "\xFF\xD8");
}

}  // namespace
}  // namespace quorvel
