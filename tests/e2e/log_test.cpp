// What the running player says on standard error when something goes wrong.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace quorvel {
namespace {

using test::HeadlessServer;
using test::Site;
using test::TempDir;

bool says(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Log, AMusicFolderThatCannotBeListedIsSaid) {
  Site site;
  // Site made this folder empty, so a plain remove is enough.
  std::filesystem::remove(site.music);
  HeadlessServer server(site.environment());
  ASSERT_TRUE(server.started()) << server.standardError();
  // The client still gets a normal answer; the reason appears on standard error.
  EXPECT_EQ(test::request(server.port(), "GET", "/api/simulation/tracks").status, 200);
  EXPECT_TRUE(says(server.standardError(), "quorvel: warn [catalogue] could not list " +
                                               site.music + ": No such file or directory"))
      << server.standardError();
}

TEST(Log, AMissingToolIsSaidOnceAndAFailedOneWithItsFirstErrorLine) {
  Site site;
  // Two files give the missing tool two occasions to be reported, so the single warning below
  // means something.
  test::writeFile(site.music + "/Act/Album/01 One.mp3", "not really audio");
  test::writeFile(site.music + "/Act/Album/02 Two.mp3", "not really audio");
  TempDir tools;
  {
    // The inner scope ends this server before the fake ffprobe is written into the same folder.
    auto environment = site.environment();
    // The folder is still empty, and QUORVEL_TOOLS=path makes PATH decide, so no ffprobe can be
    // found.
    environment["PATH"] = tools.path();
    environment["QUORVEL_TOOLS"] = "path";
    HeadlessServer server(environment);
    ASSERT_TRUE(server.started()) << server.standardError();
    EXPECT_EQ(test::request(server.port(), "GET", "/api/simulation/tracks").status, 200);
    const std::string said = server.standardError();
    const std::string missing = "quorvel: warn [media] ffprobe was not found in " + tools.path();
    const std::size_t first = said.find(missing);
    EXPECT_NE(first, std::string::npos) << said;
    // If the first search found nothing, first + 1 wraps round to 0 and this search finds nothing
    // either, leaving one clear failure.
    EXPECT_EQ(said.find(missing, first + 1), std::string::npos) << said;
  }
  // Two error lines, to show that the log quotes the first and leaves out the second.
  test::writeScript(tools / "ffprobe",
                    "echo 'unreadable input' >&2\necho 'more detail' >&2\nexit 1");
  auto environment = site.environment();
  environment["PATH"] = tools.path() + ":/usr/bin:/bin";
  environment["QUORVEL_TOOLS"] = "path";
  // The scan summary is an info line; the warnings in the first half came without this setting.
  environment["QUORVEL_LOG"] = "info";
  HeadlessServer server(environment);
  ASSERT_TRUE(server.started()) << server.standardError();
  EXPECT_EQ(test::request(server.port(), "GET", "/api/simulation/tracks").status, 200);
  const std::string said = server.standardError();
  EXPECT_TRUE(says(said, "quorvel: warn [media] " + tools / "ffprobe" + " on " + site.music +
                             "/Act/Album/01 One.mp3 failed (exit status 1): unreadable input\n"))
      << said;
  EXPECT_FALSE(says(said, "more detail")) << said;
  // Both files stay tracks although their probes failed. The match stops at the last comma,
  // leaving the rest of the line open.
  EXPECT_TRUE(says(said, "quorvel: info [catalogue] scanned " + site.music +
                             ": 2 audio files, 2 probes, 2 tracks, "))
      << said;
}

}  // namespace
}  // namespace quorvel
