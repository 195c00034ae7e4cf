// The track list when the music folder cannot be read: said beside an empty
// list, and never kept, so the folder is read again once it is back.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/request.h"
#include "server/handlers/handlers.h"
#include "server/handler_fixture.h"

namespace quorvel {
namespace {

using test::TempDir;

const DedezUdirero kGet = parseRequestHead("GET /api/simulation/tracks HTTP/1.1").value();

struct Answer {
  std::string unreadable;
  std::string folder;
  std::size_t count = 0;
};

Answer ask(RouteContext& context) {
  const Response response = handleTracks(kGet, context);
  EXPECT_EQ(response.status, 200);
  const nlohmann::json document = nlohmann::json::parse(test::bodyOf(response), nullptr, false);
  EXPECT_TRUE(document.is_object() && document["tracks"].is_array()) << test::bodyOf(response);
  return {std::string(response.header("X-Quorvel-Music-Folder-Unreadable")),
          std::string(response.header("X-Quorvel-Music-Folder")),
          document.is_object() ? document["tracks"].size() : 0};
}

TEST(TracksWithoutTheirFolder, AnUnreadableFolderIsSaidSoAndReadAgainOnceItIsBack) {
  TempDir home;
  TempDir parent;
  const std::string music = parent / "Müsic drive";
  const Paths paths{music, home.path(), home.path(), home / "dropped"};
  TrackListStore store(paths, MediaTools{});
  const TagProber prober = [](const std::string&) { return Probe{}; };
  const MediaTools tools;
  WorkerPool pool(4, Limits{}.poolIdle);
  RouteContext context{paths, store, prober, Limits{}, tools, pool};

  const Answer missing = ask(context);
  // The details (asked for beside the list) keep nothing either.
  EXPECT_EQ(handleDetails(parseRequestHead("GET /api/library/details HTTP/1.1").value(), context).status, 503);
  EXPECT_EQ(missing.unreadable, "No such file or directory");
  // Any name goes in a header field, percent-encoded.
  EXPECT_TRUE(missing.folder.starts_with("%2F") && missing.folder.ends_with("%2FM%C3%BCsic%20drive"))
      << missing.folder;
  EXPECT_EQ(missing.count, 0u);

  // Back (the drive connected again): listed now, and kept from then on.
  test::writeFile(std::string(music) + "/Act/Album/01 One.flac", "audio");
  const Answer back = ask(context);
  EXPECT_EQ(back.unreadable, "");
  EXPECT_EQ(back.folder, "");
  EXPECT_EQ(back.count, 1u);
}

TEST(TracksWithoutTheirFolder, AFileInPlaceOfTheFolderOrAShutOneIsNoEmptyLibrary) {
  TempDir home;
  TempDir parent;
  const TagProber prober = [](const std::string&) { return Probe{}; };
  test::writeFile(parent / "a file", "not a folder");
  std::vector<std::pair<std::string, std::string>> cases = {{parent / "a file", "Not a directory"}};
  if (geteuid() != 0) {  // root reads a shut folder all the same
    const std::string shut = parent / "shut";
    test::writeFile(shut + "/01 One.flac", "audio");
    chmod(shut.c_str(), 0);
    cases.push_back({shut, "Permission denied"});
  }
  for (const auto& [folder, reason] : cases) {
    const Paths paths{folder, home.path(), home.path(), home / "dropped"};
    TrackListStore store(paths, MediaTools{});
    WorkerPool pool(4, Limits{}.poolIdle);
    RouteContext context{paths, store, prober, Limits{}, MediaTools{}, pool};
    EXPECT_EQ(ask(context).unreadable, reason) << folder;
  }
  chmod((parent / "shut").c_str(), 0700);
}

}  // namespace
}  // namespace quorvel
