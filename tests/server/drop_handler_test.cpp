/*
 * Calls the drop upload handler directly with hand-built requests, then checks both the HTTP
 * answer and what is left in the drop folder. The fixture puts a scripted ffprobe first on PATH,
 * so a test must set its tags with setTags or setReport before it drops a file. Tests that need a
 * resource limit or a system-call filter run the handler in a forked child and read the raw
 * answers back through a pipe, because such settings would otherwise stay with the test process.
 * The last tests cover droppedFilePath, which turns the identifier from an answer back into the
 * path of the stored file.
 */
#include "drops/drops.h"
#include "server/handler_fixture.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::HttpResponse;

// SHA-1 of "abc" begins a9993e364706816a; of no bytes at all, da39a3ee5e6b4b0d.
constexpr const char* kAbcDigest = "a9993e364706816a";
constexpr const char* kEmptyDigest = "da39a3ee5e6b4b0d";
constexpr const char* kNotStored = "The dropped file could not be stored: ";

// An absent name leaves the query without the key, while "" sets the key to an empty value; the
// tests use both as separate cases. No content-length is set here, so a test about cut-off uploads
// has to add one itself.
DedezUdirero dropRequest(const std::string& method, const std::optional<std::string>& name,
                         const std::string& body, const std::optional<std::string>& path = {}) {
  DedezUdirero request{method, "/api/simulation/drop", {}, {}, body};
  if (name) request.query.set("name", *name);
  if (path) request.query.set("path", *path);
  return request;
}

// Only the drop folder is filled in. callHandler builds new tools, stores and a worker pool for
// each call, so two calls share nothing but the folder and the environment, which is what lets the
// threaded tests call this in parallel.
HttpResponse answerTo(const DedezUdirero& request, const std::string& dropDirectory) {
  return test::callHandler(handleDrop, request, Paths{{}, {}, {}, dropDirectory});
}

// Parsing runs with exceptions off, so a body that is not JSON gives a discarded value instead of
// throwing. errorOf relies on this: is_object() is false for such a value.
json bodyOf(const HttpResponse& response) { return json::parse(response.body, nullptr, false); }

// Without a usable error member the result is a placeholder that quotes the body, so a failed
// comparison shows what was really answered. contains() has to come before the index, since
// indexing a const json with a missing key is undefined.
std::string errorOf(const HttpResponse& response) {
  const json parsed = bodyOf(response);
  return parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
             ? parsed["error"].get<std::string>()
             : "<no error member in: " + response.body + ">";
}

// A folder that can't be opened gives an empty list, so an empty result does not prove that the
// folder exists. Names starting with a dot are listed too, which is how a leftover temporary file
// would show up as an extra entry.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets the tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string inheritedPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/bin:/bin";
}

// A drop folder, and a fake ffprobe first on PATH that prints the report the
// test sets and records its arguments.
class DropTest : public ::testing::Test {
 protected:
  DropTest()
      : dropDirectory_(temp_ / "dropped"), path_("PATH", temp_ / "bin" + ":" + inheritedPath()) {
    fs::create_directories(dropDirectory_);
    setReport("{}");
  }

  // The script reads report.json only when it runs, so the report in force is the one written last
  // before a drop.
  void setReport(const json& report) {
    test::writeFile(temp_ / "report.json", report.dump());
    // The fake prints each argument on a line of its own into "arguments" and then outputs the
    // report. The single > truncates that file on each run, so only the latest probe's arguments
    // can be read back.
    test::writeScript(temp_ / "bin/ffprobe", "printf '%s\\n' \"$@\" > '" + (temp_ / "arguments") +
                                                 "'\ncat '" + (temp_ / "report.json") + "'");
  }

  // A report carrying these format tags (and an attached picture when asked).
  void setTags(const std::map<std::string, std::string>& tags, bool picture = false) {
    json report = {{"format", {{"tags", tags}}}};
    // The stream is there with or without a picture and only its flag differs, so a cover link has
    // to depend on attached_pic being 1 and not on there being a stream.
    report["streams"] = json::array({{{"disposition", {{"attached_pic", picture ? 1 : 0}}}}});
    setReport(report);
  }

  std::string lastProbeArguments() const { return test::readFile(temp_ / "arguments"); }

  HttpResponse drop(const std::optional<std::string>& name, const std::string& body,
                    const std::optional<std::string>& path = {}) const {
    return answerTo(dropRequest("POST", name, body, path), dropDirectory_);
  }

  // Must stay the first member: dropDirectory_ and path_ are built from it, and members are
  // constructed in the order of declaration whatever the initialiser list says. It is also
  // destroyed after them.
  test::TempDir temp_;
  std::string dropDirectory_;
  test::ScopedEnv path_;
  test::ScopedEnv tools_{"QUORVEL_TOOLS", "path"};
};

// With no tags in the report, all names come from the request: "07 Some Act - Some Song.mp3" loses
// its number and extension and splits at " - " into artist and title, and the album is "Record",
// the folder that holds the file in "Act/Record/...".
TEST_F(DropTest, StoresTheBodyUnderItsDigestAndAnswersTheSevenKeys) {
  const HttpResponse response =
      drop("07 Some Act - Some Song.mp3", "abc", "Act/Record/07 Some Act - Some Song.mp3");
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");

  const std::string id = std::string(kAbcDigest) + ".mp3";
  const json expected = {
      {"id", id},
      {"url", "/api/simulation/drop-media?id=" + id},
      {"cover", ""},
      {"title", "Some Song"},
      {"artist", "Some Act"},
      {"album", "Record"},
      {"year", ""},
  };
  // Comparing whole objects also fails on an extra or missing key; the order of keys does not
  // matter.
  EXPECT_EQ(bodyOf(response), expected);
  EXPECT_EQ(namesIn(dropDirectory_), std::vector<std::string>{id});
  EXPECT_EQ(test::readFile(dropDirectory_ + "/" + id), "abc");

  // The stored file, not the temporary one, is what gets probed.
  const std::string arguments = lastProbeArguments();
  // The newline in front makes the match start at the beginning of an argument, so the full stored
  // path has to be the last argument and not just the tail of a longer one.
  EXPECT_TRUE(arguments.ends_with("\n" + dropDirectory_ + "/" + id + "\n")) << arguments;
}

// An empty upload is accepted like any other. "x.wav" has no " - " to split at, so the whole stem
// becomes the title and the artist stays empty.
TEST_F(DropTest, EmptyBodyIsStoredUnderTheDigestOfNoBytes) {
  const HttpResponse response = drop("x.wav", "");
  ASSERT_EQ(response.status, 200) << response.body;
  const std::string id = std::string(kEmptyDigest) + ".wav";
  const json answer = bodyOf(response);
  EXPECT_EQ(answer["id"], id);
  EXPECT_EQ(answer["title"], "x");
  EXPECT_EQ(answer["artist"], "");
  EXPECT_EQ(answer["album"], "");  // no "path" given
  EXPECT_TRUE(fs::is_regular_file(dropDirectory_ + "/" + id));
  EXPECT_EQ(fs::file_size(dropDirectory_ + "/" + id), 0u);
}

// The lower-casing matters for reading back: droppedFilePath refuses an identifier that ends in
// ".MP3", so an extension kept in upper case would give an identifier that leads nowhere.
TEST_F(DropTest, ExtensionIsLowerCasedInTheIdentifierAndTheStoredName) {
  const HttpResponse response = drop("Song.FLAC", "abc");
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(bodyOf(response)["id"], std::string(kAbcDigest) + ".flac");
  EXPECT_EQ(namesIn(dropDirectory_), std::vector<std::string>{std::string(kAbcDigest) + ".flac"});
}

// The body is 9 bytes long. Announcing 4096 gives a 400, and the same request announcing 9 is then
// stored, so the announced length alone decides between the two answers.
TEST_F(DropTest, AnUploadShorterThanAnnouncedIsNotStored) {
  DedezUdirero request = dropRequest("POST", "cut.mp3", "only part");
  request.headers.set("content-length", "4096");
  const HttpResponse response = answerTo(request, dropDirectory_);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(errorOf(response), "The dropped file did not arrive whole.");
  // is_empty counts hidden names as well, so a temporary file left by the refused upload would
  // fail here.
  EXPECT_TRUE(fs::is_empty(dropDirectory_));

  request.headers.set("content-length", "9");  // exactly what arrived
  EXPECT_EQ(answerTo(request, dropDirectory_).status, 200);
}

// The identifier is digest plus extension, so equal bytes collide only when the lower-cased
// extensions match too.
TEST_F(DropTest, SameBytesWithTwoExtensionsAreTwoStoredFiles) {
  ASSERT_EQ(drop("a.flac", "abc").status, 200);
  ASSERT_EQ(drop("b.MP3", "abc").status, 200);
  EXPECT_EQ(namesIn(dropDirectory_), (std::vector<std::string>{std::string(kAbcDigest) + ".flac",
                                                               std::string(kAbcDigest) + ".mp3"}));
}

TEST_F(DropTest, SameBytesTwiceNeverReplaceTheStoredFile) {
  ASSERT_EQ(drop("first.mp3", "abc").status, 200);
  const std::string stored = dropDirectory_ + "/" + kAbcDigest + ".mp3";
  // Taken between the two drops. Both send the same bytes, so the content alone could not tell a
  // kept file from a replaced one; the inode number can.
  struct stat before {};
  ASSERT_EQ(stat(stored.c_str(), &before), 0);

  HttpResponse second;
  // Nothing is wrong, so nothing is said at the default level.
  EXPECT_EQ(test::standardErrorOf([&] { second = drop("second.mp3", "abc"); }), "");
  EXPECT_EQ(second.status, 500);
  EXPECT_EQ(errorOf(second), std::string(kNotStored) + "File exists");

  struct stat after {};
  ASSERT_EQ(stat(stored.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A count above 1 would mean that a second name, such as a temporary one, still points at the
  // stored file.
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(test::readFile(stored), "abc");
  EXPECT_EQ(namesIn(dropDirectory_), std::vector<std::string>{std::string(kAbcDigest) + ".mp3"});
}

TEST_F(DropTest, OnlyPostIsAccepted) {
  for (const char* method : {"GET", "PUT", "DELETE", "OPTIONS"}) {
    const HttpResponse response = answerTo(dropRequest(method, "song.mp3", "abc"), dropDirectory_);
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(errorOf(response), "Use POST.") << method;
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8") << method;
  }

  // callHandler leaves the body out for HEAD, so what the handler and headText contribute here is
  // the Content-Length, which still gives the 21 bytes that {"error":"Use POST."} would take.
  const HttpResponse head = answerTo(dropRequest("HEAD", "song.mp3", "abc"), dropDirectory_);
  EXPECT_EQ(head.status, 405);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.header("Content-Length"),
            std::to_string(std::string(R"({"error":"Use POST."})").size()));
  EXPECT_TRUE(namesIn(dropDirectory_).empty());
}

TEST_F(DropTest, OnlyAudioNamesAreAccepted) {
  // Only the part after the last dot counts, so "song.mp3.part" is refused as a "part" file and
  // "song." for its empty extension. A missing name gets the same 415 as a wrong one.
  const std::optional<std::string> refused[] = {
      std::nullopt, "", "song", "notes.txt", "cover.jpg", "clip.mp4", "song.mp3.part", "song.",
  };
  for (const auto& name : refused) {
    const HttpResponse response = drop(name, "abc");
    EXPECT_EQ(response.status, 415) << name.value_or("<missing>");
    EXPECT_EQ(errorOf(response), "Only audio files can be dropped.") << name.value_or("<missing>");
  }
  EXPECT_TRUE(namesIn(dropDirectory_).empty());

  for (const char* name :
       {"a.flac", "a.mp3", "a.m4a", "a.aac", "a.ogg", "a.opus", "a.wav", "a.aif", "a.AIFF"}) {
    EXPECT_EQ(drop(name, name).status, 200) << name;
  }
  // Nine names with nine different extensions give nine files; "a.aif" and "a.AIFF" stay apart
  // because aif and aiff are separate extensions.
  EXPECT_EQ(namesIn(dropDirectory_).size(), 9u);
}

// One row of tags and names with the answer expected for them. An absent path sends no path
// parameter, and an empty expected string means the key is present but blank. The name also serves
// as the uploaded body, so it must be unique among the rows.
struct TagCase {
  const char* name;
  std::map<std::string, std::string> tags;
  std::string fileName;
  std::optional<std::string> path;
  std::string title;
  std::string artist;
  std::string album;
  std::string year;
};

// Each field falls back on its own. With title "Unknown", artist "Real Act" and the file "07 File
// Act - File Song.mp3", the title becomes "File Song" while the artist tag is kept. Albums differ
// by kind: "Unknown Album" and "CD 2" give way to the folder's name, but "[FLAC]", which is empty
// once its label is removed, stays empty.
TEST_F(DropTest, DescribesTheDropFromTagsAndFileName) {
  const TagCase cases[] = {
      {"an act prefix in the title names another act",
       {{"title", "Some Act - Some Song"}, {"artist", "Other Act"}},
       "x.mp3",
       {},
       "Some Song",
       "Some Act",
       "",
       ""},
      {"a junk artist tag is blanked, nothing is swapped",
       {{"title", "Some Act - Some Song"}, {"artist", "Various Artists"}},
       "x.mp3",
       {},
       "Some Act - Some Song",
       "",
       "",
       ""},
      {"a junk artist tag falls back to the file name's act",
       {{"title", "Some Act - Some Song"}, {"artist", "Various Artists"}},
       "File Act - File Song.mp3",
       {},
       "Some Act - Some Song",
       "File Act",
       "",
       ""},
      {"a single-word left part is not an act",
       {{"title", "Solo - Some Song"}, {"artist", "Other Act"}},
       "x.mp3",
       {},
       "Solo - Some Song",
       "Other Act",
       "",
       ""},
      {"a left part naming the file's own act stays",
       {{"title", "Other Act Live - Some Song"}, {"artist", "Other Act"}},
       "x.mp3",
       {},
       "Other Act Live - Some Song",
       "Other Act",
       "",
       ""},
      {"a right part shorter than three code units stays",
       {{"title", "Some Act - Hi"}, {"artist", "Other Act"}},
       "x.mp3",
       {},
       "Some Act - Hi",
       "Other Act",
       "",
       ""},
      {"the title tag loses its track number; white space in the artist collapses",
       {{"title", "03 - Real Title"}, {"artist", "  Real   Act "}},
       "07 File Act - File Song.mp3",
       {},
       "Real Title",
       "Real Act",
       "",
       ""},
      {"a junk title falls back to the file name",
       {{"title", "Unknown"}, {"artist", "Real Act"}},
       "07 File Act - File Song.mp3",
       {},
       "File Song",
       "Real Act",
       "",
       ""},
      {"a usable album tag is tidied; the year is the date's first",
       {{"album", "  Record  [FLAC] "}, {"date", "2001-05-03"}},
       "Song.flac",
       "Act/Folder Album/Song.flac",
       "Song",
       "",
       "Record",
       "2001"},
      {"a disc-only album tag gives the folder's album",
       {{"album", "CD 2"}},
       "Song.flac",
       "Act/Folder Album/CD2/Song.flac",
       "Song",
       "",
       "Folder Album",
       ""},
      {"a junk album tag gives the folder's album",
       {{"album", "Unknown Album"}},
       "Song.flac",
       "Act/Folder Album/Song.flac",
       "Song",
       "",
       "Folder Album",
       ""},
      {"an album that is only labels stays empty",
       {{"album", "[FLAC]"}},
       "Song.flac",
       "Act/Folder Album/Song.flac",
       "Song",
       "",
       "",
       ""},
      {"no year in the date", {{"date", "May"}}, "Song.flac", {}, "Song", "", "", ""},
      {"only the final extension is removed from the name",
       {},
       "Live.at.home.mp3",
       {},
       "Live.at.home",
       "",
       "",
       ""},
  };
  for (const auto& c : cases) {
    setTags(c.tags);
    // Distinct bytes per case, so no drop meets an earlier one's stored file.
    const HttpResponse response = drop(c.fileName, c.name, c.path);
    // Stops the test at once, because an error answer lacks the keys read below and a const json
    // must not be indexed with a missing key.
    ASSERT_EQ(response.status, 200) << c.name << ": " << response.body;
    const json answer = bodyOf(response);
    EXPECT_EQ(answer["title"], c.title) << c.name;
    EXPECT_EQ(answer["artist"], c.artist) << c.name;
    EXPECT_EQ(answer["album"], c.album) << c.name;
    EXPECT_EQ(answer["year"], c.year) << c.name;
    EXPECT_EQ(answer["cover"], "") << c.name;
  }
}

TEST_F(DropTest, AttachedPictureGivesTheDropCoverLink) {
  setTags({{"title", "Song"}}, /*picture=*/true);
  const json answer = bodyOf(drop("x.mp3", "abc"));
  EXPECT_EQ(answer["cover"], std::string("/api/simulation/drop-cover?id=") + kAbcDigest + ".mp3");
}

TEST_F(DropTest, UnreadableProbeLeavesTheFileNameNames) {
  setReport("not json at all");
  // The path ends in "x.ogg", yet the title is "Some Song": title and artist are taken from the
  // name parameter, and the path supplies only the album.
  const json answer = bodyOf(drop("01 Some Act - Some Song.ogg", "abc", "Act/Record/x.ogg"));
  EXPECT_EQ(answer["title"], "Some Song");
  EXPECT_EQ(answer["artist"], "Some Act");
  EXPECT_EQ(answer["album"], "Record");
  EXPECT_EQ(answer["year"], "");
  EXPECT_EQ(answer["cover"], "");
}

TEST_F(DropTest, ConcurrentDropsOfTheSameBytesStoreExactlyOne) {
  constexpr int kDrops = 12;
  std::vector<HttpResponse> responses(kDrops);
  std::vector<std::thread> threads;
  threads.reserve(kDrops);
  for (int i = 0; i < kDrops; ++i) {
    // Each thread writes its own element of a vector that already has its full size, so no lock is
    // needed. i is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { responses[i] = drop("same.mp3", std::string(100000, 'x')); });
  }
  // The answers may be read only after all threads have ended.
  for (auto& thread : threads) thread.join();

  int stored = 0;
  for (const auto& response : responses) {
    if (response.status == 200) {
      ++stored;
    } else {
      EXPECT_EQ(response.status, 500);
      EXPECT_EQ(errorOf(response), std::string(kNotStored) + "File exists");
    }
  }
  // The losers get the same "File exists" as a later repeat would, and the one stored file must
  // hold all 100000 bytes.
  EXPECT_EQ(stored, 1);
  const auto names = namesIn(dropDirectory_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(test::readFile(dropDirectory_ + "/" + names[0]), std::string(100000, 'x'));
}

TEST_F(DropTest, ConcurrentDropsOfDifferentBytesAreAllStored) {
  // Drops started together share the process id and usually the millisecond:
  // only a unique temporary name keeps one from writing over another.
  constexpr int kDrops = 12;
  std::vector<HttpResponse> responses(kDrops);
  std::vector<std::thread> threads;
  threads.reserve(kDrops);
  for (int i = 0; i < kDrops; ++i) {
    threads.emplace_back(
        [&, i] { responses[i] = drop("track.flac", std::string(50000, char('a' + i))); });
  }
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < kDrops; ++i) {
    ASSERT_EQ(responses[i].status, 200) << responses[i].body;
    const std::string id = bodyOf(responses[i])["id"];
    // Each body repeats one letter, from 'a' to 'l', so bytes mixed in from another drop or a
    // short write would show as a difference.
    EXPECT_EQ(test::readFile(dropDirectory_ + "/" + id), std::string(50000, char('a' + i)));
  }
  EXPECT_EQ(namesIn(dropDirectory_).size(), static_cast<std::size_t>(kDrops));
}

TEST_F(DropTest, UnwritableDropFolderIsReportedAndLeavesNothing) {
  struct FolderCase {
    const char* name;
    std::string folder;
    std::string message;
  } cases[] = {
      {"a missing folder", temp_ / "missing", "No such file or directory"},
      {"a file where the folder should be", temp_ / "report.json", "Not a directory"},
  };
  for (const auto& c : cases) {
    const HttpResponse response = answerTo(dropRequest("POST", "x.mp3", "abc"), c.folder);
    EXPECT_EQ(response.status, 500) << c.name;
    EXPECT_EQ(errorOf(response), kNotStored + c.message) << c.name;
  }
  // The handler must report a missing folder, not create it.
  EXPECT_FALSE(fs::exists(temp_ / "missing"));
}

// Each row runs inside its own capture of standard error, so the text compared belongs to that
// drop alone. Bytes that are already stored are the exception to the rule:
// SameBytesTwiceNeverReplaceTheStoredFile expects no line for them.
TEST_F(DropTest, EveryDropNotStoredIsLoggedWithItsNameAndWhy) {
  DedezUdirero cut = dropRequest("POST", "cut.mp3", "only part");
  cut.headers.set("content-length", "4096");
  ASSERT_EQ(drop("first.mp3", "abc").status, 200);
  const std::string missing = temp_ / "missing";
  const struct {
    const char* name;
    std::function<HttpResponse()> drop;
    std::string line;  // empty: nothing is logged
  } cases[] = {
      {"stored", [&] { return drop("new.mp3", "new"); }, ""},
      {"not audio", [&] { return drop("notes.txt", "abc"); },
       R"(the drop "notes.txt" was not stored: not an audio file)"},
      {"no folder", [&] { return answerTo(dropRequest("POST", "x.mp3", "abc"), missing); },
       R"(the drop "x.mp3" was not stored: making its file in )" + missing +
           ": No such file or directory"},
      {"cut short", [&] { return answerTo(cut, dropDirectory_); },
       R"(the drop "cut.mp3" was not stored: it did not arrive whole)"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string said = test::standardErrorOf([&] { status = c.drop().status; });
    EXPECT_EQ(said, c.line.empty() ? "" : "quorvel: warn [drops] " + c.line + "\n") << c.name;
    EXPECT_EQ(status == 200, c.line.empty()) << c.name << ": " << status;
  }
}

TEST_F(DropTest, ReadOnlyDropFolderIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // 0555 takes away the right to create files but keeps listing, so namesIn can still look inside
  // afterwards. Root is not bound by these bits, hence the skip above.
  ASSERT_EQ(chmod(dropDirectory_.c_str(), 0555), 0);
  const HttpResponse response = drop("x.mp3", "abc");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(errorOf(response), std::string(kNotStored) + "Permission denied");
  EXPECT_TRUE(namesIn(dropDirectory_).empty());
}

// Runs the work in a forked child, so limits and filters it sets stay there,
// and returns the raw responses it gave (in order); absent when the child
// failed. The test process is single-threaded whenever this is called.
std::optional<std::vector<std::string>> responsesInChild(const std::function<void()>& setUp,
                                                         const std::vector<DedezUdirero>& requests,
                                                         const std::string& dropDirectory) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(channel[0]);
    // Runs before the first request is handled, so threads and programs the handler starts
    // afterwards inherit the limit or filter.
    setUp();
    json raw = json::array();
    for (const auto& request : requests) {
      raw.push_back(answerTo(request, dropDirectory).raw);
    }
    const std::string text = raw.dump();
    const bool sent = write(channel[1], text.data(), text.size()) == ssize_t(text.size());
    // _exit skips exit handlers and does not flush stdio buffers copied from the parent, and it
    // keeps the child from returning into the test. Code 3 stands for an answer not fully written.
    _exit(sent ? 0 : 3);
  }
  // The parent has to close its own copy of the write end, or the read loop below would never see
  // end of file.
  close(channel[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  // Reading comes before waitpid: a child whose text exceeds the pipe's capacity blocks in write
  // until someone reads, and waiting first would then hang both.
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  const json raw = json::parse(text, nullptr, false);
  if (!raw.is_array()) return std::nullopt;
  return raw.get<std::vector<std::string>>();
}

TEST_F(DropTest, FailedWriteRemovesTheTemporaryFile) {
  // A file-size limit makes the write fail part-way, even for root.
  const auto responses = responsesInChild(
      [] {
        // By default SIGXFSZ kills the process. When it is ignored, a write past the limit fails
        // with EFBIG, which is the "File too large" expected below. The 10-byte limit does not
        // apply to pipes, so the child can still send its answer.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
      },
      {dropRequest("POST", "x.mp3", std::string(100000, 'x'))}, dropDirectory_);
  ASSERT_TRUE(responses.has_value());
  const HttpResponse response = test::parseResponse(responses->at(0));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(errorOf(response), std::string(kNotStored) + "File too large");
  EXPECT_TRUE(namesIn(dropDirectory_).empty());
}

// Makes renameat2 fail with the given error, as on a file system (or kernel)
// without the no-replace rename.
void refuseNoReplaceRename(int error) {
  // Loads the system call number and compares it with renameat2. A match falls through to the
  // errno return; anything else jumps over one instruction to the allow.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // An unprivileged process may install a filter only after giving up new privileges, so the order
  // matters. The filter can't be removed again, so this belongs in a child; exit code 4 makes
  // responsesInChild return nothing.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(4);
  }
}

TEST_F(DropTest, WithoutNoReplaceRenameTheMoveStillNeverReplaces) {
  for (const int error : {EINVAL, ENOSYS}) {
    // A new folder for each error, since the second round sends "abc" again and would otherwise
    // meet the first round's file.
    const test::TempDir folder;
    const auto responses = responsesInChild(
        [error] { refuseNoReplaceRename(error); },
        {dropRequest("POST", "a.mp3", "abc"), dropRequest("POST", "b.mp3", "abc")}, folder.path());
    ASSERT_TRUE(responses.has_value()) << error;
    EXPECT_EQ(test::parseResponse(responses->at(0)).status, 200) << error;
    const HttpResponse second = test::parseResponse(responses->at(1));
    EXPECT_EQ(second.status, 500) << error;
    EXPECT_EQ(errorOf(second), std::string(kNotStored) + "File exists") << error;

    const std::string stored = folder / (std::string(kAbcDigest) + ".mp3");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{std::string(kAbcDigest) + ".mp3"});
    EXPECT_EQ(test::readFile(stored), "abc");
    // One name and a link count of 1 together show that the fallback left no second link to the
    // data.
    struct stat attributes {};
    ASSERT_EQ(stat(stored.c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_nlink, 1u) << "the temporary link is left behind";
  }
}

// An identifier is exactly 16 lower-case hex digits, a dot and one of nine lower-case extensions,
// with nothing before or after. This keeps folder parts and the names of temporary files from
// being turned into paths.
TEST(DroppedFilePath, AcceptsOnlyStoredDropNames) {
  const std::string folder = "/home/me/.local/share/quorvel-player/dropped";
  EXPECT_EQ(droppedFilePath(folder, "0123456789abcdef.mp3"), folder + "/0123456789abcdef.mp3");
  for (const char* extension : {"flac", "mp3", "m4a", "aac", "ogg", "opus", "wav", "aif", "aiff"}) {
    const std::string id = std::string(kAbcDigest) + "." + extension;
    // + binds tighter than +=, so the identifier is appended to the temporary string folder + '/'
    // and folder itself is unchanged.
    EXPECT_EQ(droppedFilePath(folder, id), folder + '/' += id) << id;
  }

  const std::optional<std::string> refused[] = {
      std::nullopt,
      "",
      "0123456789ABCDEF.mp3",  // upper-case digit
      "0123456789abcdeF.mp3",
      "0123456789abcde.mp3",    // 15 digits
      "0123456789abcdef0.mp3",  // 17 digits
      "0123456789abcdef.mp4",
      "0123456789abcdef.MP3",
      "0123456789abcdef",
      "0123456789abcdef.",
      "/0123456789abcdef.mp3",
      "0123456789abcdef.mp3/",
      "../0123456789abcdef.mp3",
      "x/0123456789abcdef.mp3",
      ".incoming-12-1700000000000-0.mp3",
      " 0123456789abcdef.mp3",
      "0123456789abcdeg.mp3",
      "0123456789abcdef.mp3\n",  // a final line terminator is not part of an id
      "0123456789abcdef.mp3\r\n",
      "0123456789abcdef.mp3\u2028",
  };
  for (const auto& id : refused) {
    EXPECT_EQ(droppedFilePath(folder, id), std::nullopt) << id.value_or("<absent>");
  }
}

// Ties the two halves together: "Song.Opus" is answered with an id ending in ".opus", and that id
// must pass the strict check and find the stored bytes.
TEST_F(DropTest, StoredIdentifierLeadsBackToTheStoredFile) {
  const json answer = bodyOf(drop("Song.Opus", "abc"));
  const auto path = droppedFilePath(dropDirectory_, answer["id"].get<std::string>());
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(test::readFile(*path), "abc");
}

}  // namespace
}  // namespace quorvel
