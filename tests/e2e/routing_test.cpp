// The route table over a real socket against the running executable.

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.h"

namespace quorvel::test {
namespace {

// Runs the server executable over a small set of music and page files and compares its answers
// with fixed expectations. Each test gets a new Site and a new server, with the files written
// before the server starts. A table covers requests that stand alone; later tests follow
// sequences, such as storing a drop, reading it back and removing it by the id the server
// returned. The last one works on a bare socket, because there the way the connection ends is part
// of the result.
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

// Gives the compact JSON text, so bodies can be compared byte for byte: error("Use GET.") is
// {"error":"Use GET."}, 20 bytes long.
std::string error(const std::string& message) { return nlohmann::json{{"error", message}}.dump(); }

class Routing : public ::testing::Test {
 protected:
  // The files are chosen so that a refusal has one possible cause: a file rejected for its type
  // does exist, and the folder named like a track has an accepted extension. A failed ASSERT here
  // keeps the test body from running without a server.
  void SetUp() override {
    // The range row relies on this text: bytes 4 to 6 are "not", after "ID3" and a space.
    writeFile(site.music + "/Act/Album/01 Song.mp3",
              "ID3 not really audio, but bytes all the same");
    writeFile(site.music + "/pic.png", "\x89PNG picture bytes");
    writeFile(site.music + "/noext", "x");
    writeFile(site.music + "/tool.exe", "x");
    // A directory with a track's name: it must answer 404 as media and must not be counted in the
    // track list.
    std::filesystem::create_directories(site.music + "/Folder.mp3");
    // The table asks for this file as /a+b.js, so a plus in a page path has to be read as a space.
    writeFile(site.pages + "/a b.js", "spaced");
    // A real file behind the name used in the traversal rows, so their 403 is not just the answer
    // for something absent.
    writeFile(site.dir / "secret", "must never be served");
    server = std::make_unique<HeadlessServer>(site.environment());
    ASSERT_TRUE(server->started()) << server->standardError();
  }

  Site site;
  // A pointer, because the server may start only once SetUp has written the files. Declared after
  // site, it is destroyed first, while site still exists.
  std::unique_ptr<HeadlessServer> server;
};

// Checks status, type, Connection header and body for one request per row. No row depends on an
// earlier one, so rows can be added or moved freely.
TEST_F(Routing, AnswerTable) {
  struct Case {
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    int status;
    std::string type;
    // An empty string is still compared: the HEAD rows use "" to demand that no body follows the
    // head.
    std::optional<std::string> body;  // absent: not compared
  };
  const std::string base = readFile(site.pages + "/base.html");
  const std::string song = readFile(site.music + "/Act/Album/01 Song.mp3");
  const std::string notBuilt = error("Not built. Run npm run build first.");
  const std::string noEndpoint = error("No such research endpoint.");
  // Near misses mark the borders between routes. /api without a slash and /API/ count as pages and
  // get the "Not built" answer, while an unknown name below /api/ gets "No such research
  // endpoint." An upper-case drop id is malformed (400), a well-formed but unknown one is 404.
  // POST /missing.js gives 405, so the method is judged before the file is looked for. Range ends
  // are inclusive: bytes=4-6 is three bytes, hence substr(4, 3).
  const std::vector<Case> cases = {
      {"POST", "/api/simulation/tracks", {}, 405, kJson, error("Use GET.")},
      {"HEAD", "/api/simulation/tracks", {}, 405, kJson, ""},
      {"GET", "/api/simulation/media", {}, 400, kText, "Invalid path"},
      {"GET", "/api/simulation/media?path=..%2Fsecret.mp3", {}, 400, kText, "Invalid path"},
      {"GET", "/api/simulation/media?path=", {}, 400, kText, "Invalid path"},
      {"GET", "/api/simulation/media?path=noext", {}, 415, kText, "Unsupported file type"},
      {"GET", "/api/simulation/media?path=tool.exe", {}, 415, kText, "Unsupported file type"},
      {"GET", "/api/simulation/media?path=pic.png", {}, 200, "image/png", "\x89PNG picture bytes"},
      {"GET",
       "/api/simulation/media?path=Act%2FAlbum%2F01%20Song.mp3",
       {"Range: bytes=4-6"},
       206,
       "audio/mpeg",
       song.substr(4, 3)},
      {"GET", "/api/simulation/media?path=Folder.mp3", {}, 404, kText, "Track not found"},
      {"POST", "/api/simulation/media", {}, 405, kText, "Method not allowed"},
      {"HEAD", "/api/simulation/media?path=pic.png", {}, 405, kText, ""},
      {"GET", "/api/simulation/quality", {}, 404, kJson, error("Invalid audio path")},
      {"GET",
       "/api/simulation/quality?path=..%2F..%2Fx.mp3",
       {},
       404,
       kJson,
       error("Invalid audio path")},
      {"POST", "/api/simulation/quality", {}, 405, kJson, error("Use GET.")},
      {"POST", "/api/simulation/cover", {}, 404, kText, "Artwork not found"},
      {"GET", "/api/simulation/cover", {}, 404, kText, "Artwork not found"},
      {"GET", "/api/simulation/drop", {}, 405, kJson, error("Use POST.")},
      {"GET", "/api/simulation/drop-media", {}, 400, kText, "Invalid drop"},
      {"GET", "/api/simulation/drop-media?id=0123456789ABCDEF.mp3", {}, 400, kText, "Invalid drop"},
      {"GET",
       "/api/simulation/drop-media?id=0123456789abcdef.mp3",
       {},
       404,
       kText,
       "Dropped track not found"},
      {"POST", "/api/simulation/drop-media", {}, 405, kText, "Method not allowed"},
      {"GET", "/api/simulation/drop-cover", {}, 404, kText, "Artwork not found"},
      {"GET",
       "/api/simulation/drop-cover?id=0123456789abcdef.mp3",
       {},
       404,
       kText,
       "Artwork not found"},
      {"POST", "/api/simulation/drop-cover", {}, 405, kText, "Method not allowed"},
      {"GET", "/api/radio-wiki/search", {}, 405, kJson, error("Use POST for music research.")},
      {"GET", "/api/audio/outputs", {}, 200, kJson, R"({"outputs":[]})"},
      {"POST", "/api/audio/outputs", {}, 200, kJson, R"({"outputs":[]})"},
      {"GET", "/api/audio/offbrowser", {}, 404, kJson, noEndpoint},
      {"GET", "/api/nothing-here", {}, 404, kJson, noEndpoint},
      {"GET", "/api/simulation/tracks/", {}, 404, kJson, noEndpoint},
      {"DELETE", "/api/anything", {}, 404, kJson, noEndpoint},
      {"GET", "/base.html", {}, 200, "text/html; charset=utf-8", base},
      {"GET", "/base", {}, 200, "text/html; charset=utf-8", base},
      {"GET",
       "/library",
       {},
       200,
       "text/html; charset=utf-8",
       readFile(site.pages + "/library.html")},
      {"HEAD", "/base.html", {}, 200, "text/html; charset=utf-8", ""},
      {"GET",
       "//assets///app.js",
       {"Range: bytes=0-6"},
       206,
       "text/javascript; charset=utf-8",
       "console"},
      {"GET", "/%2Fassets%2Fstyle.css", {}, 200, "text/css; charset=utf-8", "body{margin:0}\n"},
      {"GET", "/a+b.js", {}, 200, "text/javascript; charset=utf-8", "spaced"},
      {"GET", "/missing.js", {}, 404, kJson, notBuilt},
      {"GET", "/API/simulation/tracks", {}, 404, kJson, notBuilt},
      {"GET", "/api", {}, 404, kJson, notBuilt},
      {"GET", "//", {}, 404, kJson, notBuilt},
      {"GET", "/assets", {}, 404, kJson, notBuilt},
      {"GET", "/../secret", {}, 403, kJson, error("Refused.")},
      {"GET", "/assets/..%2F..%2Fsecret", {}, 403, kJson, error("Refused.")},
      {"GET", "/%252e%252e/secret", {}, 403, kJson, error("Refused.")},
      {"DELETE", "/base.html", {}, 405, kJson, error("Use GET.")},
      {"POST", "/missing.js", {}, 405, kJson, error("Use GET.")},
  };
  for (const auto& c : cases) {
    const std::string label = c.method + " " + c.target;
    const HttpResponse response = request(server->port(), c.method, c.target, c.headers);
    EXPECT_EQ(response.status, c.status) << label << "\n" << response.raw;
    EXPECT_EQ(response.header("Content-Type"), c.type) << label;
    EXPECT_EQ(response.header("Connection"), "close") << label;
    if (c.body) {
      EXPECT_EQ(response.body, *c.body) << label;
    }
  }
}

// Compares the raw answer, so the order of the headers and the absence of others are fixed too.
// DELETE is redirected here although the table expects 405 for it on /base.html.
TEST_F(Routing, RootRedirectsWhateverTheMethod) {
  for (const std::string method : {"GET", "POST", "HEAD", "DELETE"}) {
    const HttpResponse response = request(server->port(), method, "/");
    EXPECT_EQ(response.raw,
              "HTTP/1.1 302 Found\r\nLocation: /base.html\r\nContent-Type: text/plain; "
              "charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << method;
  }
}

// A HEAD answer must carry the length a GET would send, here the size of base.html on disk, with
// nothing after the head. The 405 for a POST is measured the same way against its JSON text.
TEST_F(Routing, HeadAnnouncesTheBodyItLeavesOut) {
  const HttpResponse get = request(server->port(), "GET", "/api/simulation/tracks");
  EXPECT_EQ(request(server->port(), "POST", "/api/simulation/tracks").header("Content-Length"),
            std::to_string(error("Use GET.").size()));
  const HttpResponse head = request(server->port(), "HEAD", "/base.html");
  EXPECT_EQ(head.header("Content-Length"),
            std::to_string(readFile(site.pages + "/base.html").size()));
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(get.status, 200);
}

// The steps build on each other: the drop must be stored before it can be read, and the refused
// removals come before the real one. Keep that order when adding steps.
TEST_F(Routing, HandlersOfEveryModuleAreReached) {
  const HttpResponse tracks = request(server->port(), "GET", "/api/simulation/tracks");
  ASSERT_EQ(tracks.status, 200) << tracks.raw;
  // With false as the last argument a parse error gives a discarded value instead of an exception,
  // and the is_object check then fails with the body shown.
  const auto document = nlohmann::json::parse(tracks.body, nullptr, false);
  ASSERT_TRUE(document.is_object()) << tracks.body;
  // Only the song counts: the picture, noext, tool.exe and the folder Folder.mp3 are left out. The
  // default of -1 makes a missing count fail too.
  EXPECT_EQ(document.value("count", -1), 1);
  EXPECT_EQ(document["tracks"][0].value("id", ""), "Act/Album/01 Song.mp3");

  const std::string bytes = "dropped bytes, not audio";
  const HttpResponse drop =
      request(server->port(), "POST",
              "/api/simulation/drop?name=07%20Some%20Act%20-%20Some%20Song.mp3", {}, bytes);
  ASSERT_EQ(drop.status, 200) << drop.raw;
  const auto described = nlohmann::json::parse(drop.body, nullptr, false);
  const std::string id = described.value("id", "");
  // An empty id must stop the test: the later exists check would then look at the dropped folder
  // itself and pass.
  ASSERT_FALSE(id.empty()) << drop.body;
  EXPECT_EQ(request(server->port(), "GET", "/api/simulation/drop-media?id=" + id).body, bytes);
  const HttpResponse part =
      request(server->port(), "GET", "/api/simulation/drop-media?id=" + id, {"Range: bytes=0-6"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "dropped");
  // The pages ask with HEAD whether a drop is stored: its head, no body.
  const HttpResponse stored =
      request(server->port(), "HEAD", "/api/simulation/drop-media?id=" + id);
  EXPECT_EQ(stored.status, 200) << stored.raw;
  EXPECT_EQ(stored.body, "");
  EXPECT_EQ(
      request(server->port(), "HEAD", "/api/simulation/drop-media?id=0123456789abcdef.mp3").status,
      404);
  EXPECT_EQ(request(server->port(), "GET", "/api/simulation/drop-cover?id=" + id).body,
            "Artwork not found");
  // The id is also the file's name on disk. This check gives the one after the removal its
  // meaning.
  EXPECT_TRUE(std::filesystem::exists(site.supportFolder() + "/dropped/" + id));

  // Removing it deletes the stored file; only POST, only a stored drop's name.
  const std::string remove = "/api/simulation/drop-remove?id=";
  // Neither of these two may touch the file: had the GET deleted it, the POST below would answer
  // 404 instead of 200.
  EXPECT_EQ(request(server->port(), "GET", remove + id).status, 405);
  EXPECT_EQ(request(server->port(), "POST", remove + "..%2F..%2Fx.mp3").status, 400);
  const HttpResponse removed = request(server->port(), "POST", remove + id);
  EXPECT_EQ(removed.status, 200) << removed.raw;
  // The pieces join to {"removed":"ID"}, with the id between the quotes.
  EXPECT_EQ(removed.body, R"({"removed":")" + id + R"("})");
  EXPECT_FALSE(std::filesystem::exists(site.supportFolder() + "/dropped/" + id));
  EXPECT_EQ(request(server->port(), "GET", "/api/simulation/drop-media?id=" + id).status, 404);
  // Removing the same drop again is an error, not a silent success.
  EXPECT_EQ(request(server->port(), "POST", remove + id).status, 404);

  const HttpResponse research =
      request(server->port(), "POST", "/api/radio-wiki/search", {}, R"({"track":" Intro "})");
  EXPECT_EQ(research.status, 200) << research.raw;
  // The track was sent as " Intro " and comes back without its outer spaces.
  EXPECT_EQ(nlohmann::json::parse(research.body, nullptr, false).value("track", ""), "Intro");

  // Written while the server is running and after it has listed the tracks, so the cover has to be
  // found at the time of the request. The request names the song, not the picture beside it.
  writeFile(site.music + "/Act/Album/cover.png", "cover picture");
  const HttpResponse cover =
      request(server->port(), "GET", "/api/simulation/cover?path=Act%2FAlbum%2F01%20Song.mp3");
  EXPECT_EQ(cover.status, 200);
  EXPECT_EQ(cover.body, "cover picture");

  const HttpResponse quality =
      request(server->port(), "GET", "/api/simulation/quality?path=Act%2FAlbum%2F01%20Song.mp3");
  EXPECT_EQ(quality.header("Content-Type"), kJson);
  // The song is not real audio, so only the type and the JSON shape are checked, not the status or
  // any measured value.
  EXPECT_TRUE(nlohmann::json::parse(quality.body, nullptr, false).is_object()) << quality.raw;
}

// Both requests announce a huge body and pass none, so the 413 has to come from the announced
// length alone.
TEST_F(Routing, OversizedBodiesAreRefusedUnread) {
  // More than the 2147483648 bytes (2 to the power of 31) named in the drop warning, and also over
  // the research limit.
  const std::string announce = "Content-Length: 3000000000";
  const HttpResponse drop =
      request(server->port(), "POST", "/api/simulation/drop?name=x.mp3", {announce});
  EXPECT_EQ(drop.status, 413);
  EXPECT_EQ(drop.body, error("The dropped file is too large."));
  EXPECT_NE(server->standardError().find("quorvel: warn [drops] the drop \"x.mp3\" was not "
                                         "stored: it is larger than 2147483648 bytes\n"),
            std::string::npos)
      << server->standardError();
  const HttpResponse research =
      request(server->port(), "POST", "/api/radio-wiki/search", {announce});
  EXPECT_EQ(research.status, 413);
  EXPECT_EQ(research.body, error("Request is too large."));
  // is_empty throws if the folder is missing, so this also needs the folder to exist. A partly
  // stored drop would make it fail.
  EXPECT_TRUE(std::filesystem::is_empty(site.supportFolder() + "/dropped"));
}

// Sends part of an announced body, then reads until the server ends the connection. recv returning
// 0 is an orderly end; a reset would show as -1 with errno set.
TEST_F(Routing, TheRefusalOfAnUnreadBodyEndsInAnOrderlyClose) {
  // Closing on unread bytes would reset the connection: a client still
  // uploading could then lose the answer.
  const int fd = connectTo(server->port());
  ASSERT_GE(fd, 0);
  const std::string sent =
      "POST /api/simulation/drop?name=x.mp3 HTTP/1.1\r\n"
      "Content-Length: 3000000000\r\n\r\n" +
      std::string(300'000, 'x');
  // The result is not checked, since the server may answer before taking all 300,000 bytes.
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would kill the test process.
  send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
  std::string received;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
  // Saved before close, which may overwrite errno.
  const int failure = n < 0 ? errno : 0;
  close(fd);
  EXPECT_EQ(failure, 0) << std::strerror(failure);
  const HttpResponse response = parseResponse(received);
  EXPECT_EQ(response.status, 413);
  EXPECT_EQ(response.body, error("The dropped file is too large."));
}

}  // namespace
}  // namespace quorvel::test
