// Requests another web site can make a browser send are refused.

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace quorvel::test {
namespace {

// Sends one running server a table of requests with local or foreign Host, Origin and
// Sec-Fetch-Site headers and checks which are refused with 403. A stored drop is on disk before
// the server starts, so a removal wrongly let through would have a file to delete. The rows share
// that server and folder, and afterwards the folder must still hold just that file with its text
// intact. Two raw requests without these headers must then be served.
TEST(OriginDefence, HostOriginAndFetchSiteRules) {
  Site site;
  writeFile(site.music + "/song.mp3", "audio bytes");
  // The name has to match the id in the drop-remove rows, or those rows would ask to remove a file
  // that does not exist.
  const std::string stored = site.supportFolder() + "/dropped/0123456789abcdef.mp3";
  writeFile(stored, "a stored drop");
  HeadlessServer server(site.environment());
  ASSERT_TRUE(server.started()) << server.standardError();
  const std::string port = std::to_string(server.port());
  // Must be a valid port unlike the server's own: 40000 gives 40001, while 65535 wraps to 1
  // because 65536 is no port.
  const std::string otherPort = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);

  struct Case {
    std::string method;
    std::string target;
    std::vector<std::string> headers;  // after the client's own "Host: 127.0.0.1:PORT"
    int status;
  };
  // Rows come in near pairs that differ in one thing: the same foreign Origin is refused on a POST
  // to /api/audio/outputs and accepted on a GET.
  const std::vector<Case> cases = {
      {"GET", "/base.html", {"Host: evil.example"}, 403},
      {"GET", "/base.html", {"Host: evil.example:" + port}, 403},
      {"GET", "/base.html", {"Host: 127.0.0.1:" + otherPort}, 403},
      {"GET", "/base.html", {"Host: 127.0.0.1.evil.example"}, 403},
      {"GET", "/base.html", {"Host: "}, 403},
      {"GET", "/base.html", {"Host: 127.0.0.1"}, 200},
      {"GET", "/base.html", {"Host: localhost:" + port}, 200},
      {"GET", "/base.html", {"Host: LocalHost"}, 200},
      {"GET", "/base.html", {"Host: [::1]:" + port}, 200},
      {"POST", "/api/audio/outputs", {"Origin: http://evil.example"}, 403},
      {"POST", "/api/audio/outputs", {"Origin: null"}, 403},
      {"POST", "/api/audio/outputs", {"Origin: http://127.0.0.1:" + otherPort}, 403},
      {"POST", "/api/audio/outputs", {"Origin: https://127.0.0.1:" + port}, 403},
      {"POST", "/api/simulation/drop?name=x.mp3", {"Origin: http://evil.example"}, 403},
      {"POST", "/api/simulation/drop-remove?id=0123456789abcdef.mp3", {"Origin: http://evil.example"}, 403},
      {"POST", "/api/simulation/drop-remove?id=0123456789abcdef.mp3", {"Sec-Fetch-Site: same-site"}, 403},
      {"POST", "/api/audio/outputs", {"Origin: http://127.0.0.1:" + port}, 200},
      {"POST", "/api/audio/outputs", {"Origin: http://localhost:" + port}, 200},
      {"GET", "/api/audio/outputs", {"Origin: http://evil.example"}, 200},
      {"HEAD", "/base.html", {"Origin: http://evil.example"}, 200},
      {"GET", "/api/simulation/media?path=song.mp3", {"Sec-Fetch-Site: cross-site"}, 403},
      {"GET", "/api/simulation/tracks", {"Sec-Fetch-Site: cross-site"}, 403},
      {"GET", "/api/simulation/media?path=song.mp3", {"Sec-Fetch-Site: same-origin"}, 200},
      {"GET", "/api/simulation/media?path=song.mp3", {"Sec-Fetch-Site: none"}, 200},
      // Another port of this machine is "same-site" to the browser.
      {"GET", "/api/simulation/media?path=song.mp3", {"Sec-Fetch-Site: same-site"}, 403},
  };
  for (const auto& c : cases) {
    const HttpResponse response = request(server.port(), c.method, c.target, c.headers);
    // front() needs at least one header in every row.
    const std::string label = c.method + " " + c.target + " " + c.headers.front();
    EXPECT_EQ(response.status, c.status) << label;
    if (c.status == 403) {
      EXPECT_EQ(response.body, R"({"error":"Refused."})") << label;
      EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8") << label;
    }
  }
  // Nothing was stored by the refused drop, nor removed by the refused removals.
  EXPECT_EQ(readFile(stored), "a stored drop");
  // Counts the folder's entries: a drop that got through would make 2, a removal 0.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(site.supportFolder() + "/dropped"),
                          std::filesystem::directory_iterator()),
            1);

  // Clients that send none of these headers are served as before.
  const HttpResponse bare =
      parseResponse(exchange(server.port(), "GET /base.html HTTP/1.0\r\n\r\n"));
  // exchange gets the request text as written, so no Host line is sent here.
  EXPECT_EQ(bare.status, 200);
  const HttpResponse barePost =
      parseResponse(exchange(server.port(), "POST /api/audio/outputs HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(barePost.status, 200);
}

}  // namespace
}  // namespace quorvel::test
