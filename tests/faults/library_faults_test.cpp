// Libraries that fight back: links that loop, trees far larger than the
// walk's limits, files that go away between the list and the stream.

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "faults/faults_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

class LibraryFaults : public FaultTest {
 protected:
  void SetUp() override {
    // A fast probe that reads nothing, so the walk is what is measured.
    fakeTool("ffprobe", "printf '{}'");
  }

  std::vector<std::string> trackIds() {
    const HttpResponse tracks = request(server->port(), "GET", "/api/simulation/tracks");
    EXPECT_EQ(tracks.status, 200) << tracks.raw.substr(0, 300);
    std::vector<std::string> ids;
    const auto document = nlohmann::json::parse(tracks.body, nullptr, false);
    if (!document.is_object()) return ids;
    for (const auto& track : document["tracks"]) ids.push_back(track.value("id", ""));
    return ids;
  }
};

TEST_F(LibraryFaults, LinkLoopsStayWithinTheDepthLimit) {
  writeFile(site.music + "/Act/Album/01 Song.mp3", "x");
  // Two links back up at every level: without the depth limit the walk would
  // never end; with it the collection limit stops the growth.
  fs::create_directory_symlink("..", site.music + "/Act/Album/up");
  fs::create_directory_symlink("../..", site.music + "/Act/Album/top");
  fs::create_directory_symlink(site.music, site.music + "/Act/root");
  fs::create_directory_symlink("self", site.music + "/self");  // a link to itself
  startServer();
  const auto ids = trackIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front().empty(), false);
  EXPECT_LE(ids.size(), 1600u);
  for (const auto& id : ids)
    EXPECT_LE(std::count(id.begin(), id.end(), '/'), 10) << id;  // ten folder levels at most
  expectNothingLeaked();
}

TEST_F(LibraryFaults, TwentyThousandFilesAreCutAtTheCollectionLimit) {
  // 200 folders of 100 tracks: the walk stops listing folders once it holds
  // 1500 tracks, so at most one folder's worth lies beyond that.
  for (int folder = 0; folder < 200; ++folder) {
    const std::string dir =
        site.music + "/Act " + std::to_string(folder / 20) + "/Album " + std::to_string(folder);
    fs::create_directories(dir);
    for (int track = 0; track < 100; ++track) {
      const std::string name = dir + "/" + std::to_string(track) + " Song.mp3";
      close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
  }
  startServer();
  const auto ids = trackIds();
  EXPECT_GE(ids.size(), 1500u);
  EXPECT_LE(ids.size(), 1600u);
  expectNothingLeaked();
}

TEST_F(LibraryFaults, AFileThatVanishesAfterTheListIsNotServed) {
  writeFile(site.music + "/Act/gone.mp3", patternBytes(5000));
  writeFile(site.music + "/Act/swapped.mp3", patternBytes(5000));
  writeFile(site.music + "/Act/kept.mp3", patternBytes(5000));
  startServer();
  ASSERT_EQ(trackIds().size(), 3u);
  fs::remove(site.music + "/Act/gone.mp3");
  fs::remove(site.music + "/Act/swapped.mp3");
  fs::create_directory(site.music + "/Act/swapped.mp3");  // a folder where the file was
  for (const char* target :
       {"/api/simulation/media?path=Act%2Fgone.mp3", "/api/simulation/media?path=Act%2Fswapped.mp3",
        "/api/simulation/cover?path=Act%2Fgone.mp3",
        "/api/simulation/quality?path=Act%2Fgone.mp3"}) {
    const std::string raw =
        exchange(server->port(), "GET " + std::string(target) + " HTTP/1.1\r\n\r\n",
                 std::chrono::seconds(30));
    // No answer at all, or a refusal; never a head promising bytes.
    if (raw.empty()) continue;
    const HttpResponse response = parseResponse(raw);
    EXPECT_GE(response.status, 400) << target << "\n" << raw.substr(0, 300);
    EXPECT_EQ(response.header("Content-Length").value_or("?"), std::to_string(response.body.size()))
        << target;
  }
  // Still in the cached list, the kept track streams as before.
  expectStreams("Act/kept.mp3", "Act%2Fkept.mp3");
  expectNothingLeaked();
}

}  // namespace
}  // namespace quorvel::test
