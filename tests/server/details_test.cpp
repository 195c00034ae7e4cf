// The details route beside the track list, with the scan's probes stubbed.

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/response_writer.h"
#include "server/radio_server.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

using test::TempDir;
using test::writtenBy;

DedezUdirero get(const std::string& target) {
  return parseRequestHead("GET " + target + " HTTP/1.1").value();
}

nlohmann::json bodyOf(const std::string& raw) {
  const test::HttpResponse response = test::parseResponse(raw);
  EXPECT_EQ(response.status, 200) << raw;
  return nlohmann::json::parse(response.body, nullptr, false);
}

// A two-disc album kept in one folder, tagged as taggers write it, and a
// loose untagged file.
struct TwoDiscLibrary {
  TempDir music;
  TempDir home;
  std::map<std::string, Probe> tags = {
      {"Act/Album/a.flac",
       Probe{{{"title", "Two-One"},
              {"track", "1/2"},
              {"disc", "2/2"},
              {"genre", "Jazz"},
              {"replaygain_track_gain", "-6.54 dB"},
              {"replaygain_track_peak", "0.988000"},
              {"replaygain_album_gain", "-7.10 dB"},
              {"replaygain_album_peak", "1.000000"}},
             false}},
      {"Act/Album/b.flac",
       Probe{{{"title", "One-Three"}, {"track", "3"}, {"tracktotal", "12"}, {"disc", "1"},
              {"disctotal", "2"}},
             false}},
      {"loose.mp3", Probe{}},
  };

  TwoDiscLibrary() {
    for (const auto& [id, probe] : tags) test::writeFile(music / id, "not really audio");
  }
  // A launch of the server, keeping its library store in the same cache folder as the launches before.
  std::shared_ptr<RadioServer> server(std::atomic<int>& durationProbes) {
    const std::string root = music.path() + "/";
    Probers probers;
    probers.tags = [this, root](const std::string& path) {
      return tags.at(path.substr(root.size()));
    };
    probers.durations = [&durationProbes](const std::string& path) {
      ++durationProbes;
      if (path.ends_with("loose.mp3")) return std::optional<double>();  // a broken file
      return std::optional<double>(path.ends_with("a.flac") ? 61.5 : 200.25);
    };
    return RadioServer::create(
        0, Paths{music.path(), home.path(), home.path(), home / "dropped", home / "cache"},
        mediaToolsOnPath(), {}, std::move(probers));
  }
};

// The details once every duration is in (the probes run in the background).
nlohmann::json settledDetails(RadioServer& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    nlohmann::json details =
        bodyOf(writtenBy([&](int fd) {
        sendResponse(fd, server.route(get("/api/library/details")), "GET");
      }));
    if (details.value("durationsPending", -1) == 0 ||
        std::chrono::steady_clock::now() > deadline) {
      return details;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(LibraryDetails, NumbersTotalsGenreLevelsAndDurationsById) {
  TwoDiscLibrary library;
  std::atomic<int> durationProbes = 0;
  const auto server = library.server(durationProbes);
  const nlohmann::json list =
      bodyOf(writtenBy([&](int fd) {
        sendResponse(fd, server->route(get("/api/simulation/tracks")), "GET");
      }));
  ASSERT_EQ(list["count"], 3);
  // The list keeps its eleven keys: the details have a route of their own.
  EXPECT_EQ(list["tracks"][0].size(), 11u);

  const nlohmann::json details = settledDetails(*server);
  EXPECT_EQ(details["count"], 3);
  EXPECT_EQ(details["durationsPending"], 0);
  const nlohmann::json& a = details["tracks"]["Act/Album/a.flac"];
  EXPECT_EQ(a["trackNumber"], 1);
  EXPECT_EQ(a["trackTotal"], 2);
  EXPECT_EQ(a["discNumber"], 2);
  EXPECT_EQ(a["discTotal"], 2);
  EXPECT_EQ(a["genre"], "Jazz");
  EXPECT_DOUBLE_EQ(a["trackGain"].get<double>(), -6.54);
  EXPECT_DOUBLE_EQ(a["trackPeak"].get<double>(), 0.988);
  EXPECT_DOUBLE_EQ(a["albumGain"].get<double>(), -7.1);
  EXPECT_DOUBLE_EQ(a["albumPeak"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(a["duration"].get<double>(), 61.5);
  const nlohmann::json& b = details["tracks"]["Act/Album/b.flac"];
  EXPECT_EQ(b["trackNumber"], 3);
  EXPECT_EQ(b["trackTotal"], 12);
  EXPECT_EQ(b["discNumber"], 1);
  EXPECT_EQ(b["discTotal"], 2);
  EXPECT_TRUE(b["trackGain"].is_null());
  EXPECT_EQ(b["genre"], "");
  const nlohmann::json& loose = details["tracks"]["loose.mp3"];
  EXPECT_TRUE(loose["trackNumber"].is_null());
  EXPECT_TRUE(loose["duration"].is_null());
  // First seen now, as a UTC time.
  const std::string seen = loose["firstSeen"];
  ASSERT_EQ(seen.size(), 20u) << seen;
  EXPECT_EQ(seen.back(), 'Z');
  EXPECT_EQ(seen.substr(0, 2), "20");
}

TEST(LibraryDetails, EachFileIsProbedForItsDurationOnce) {
  TwoDiscLibrary library;
  std::atomic<int> durationProbes = 0;
  nlohmann::json first;
  {
    const auto server = library.server(durationProbes);
    first = settledDetails(*server);
    // Asked again, nothing is probed again, not even the file that gave none.
    settledDetails(*server);
    writtenBy([&](int fd) {
        sendResponse(fd, server->route(get("/api/simulation/tracks")), "GET");
      });
    EXPECT_EQ(durationProbes, 3);
  }
  // A later launch on the same library store probes nothing and keeps the first-seen dates.
  const auto relaunched = library.server(durationProbes);
  const nlohmann::json again =
      bodyOf(writtenBy([&](int fd) {
        sendResponse(fd, relaunched->route(get("/api/library/details")), "GET");
      }));
  EXPECT_EQ(again["durationsPending"], 0);
  EXPECT_EQ(again["tracks"], first["tracks"]);
  // A file changed since is a new file to probe.
  test::writeFile(library.music / "Act/Album/b.flac", "other bytes, other length");
  const auto changed = library.server(durationProbes);
  const nlohmann::json after = settledDetails(*changed);
  EXPECT_EQ(durationProbes, 4);
  // ... first seen when it was first seen all the same.
  EXPECT_EQ(after["tracks"]["Act/Album/b.flac"]["firstSeen"],
            first["tracks"]["Act/Album/b.flac"]["firstSeen"]);
}

TEST(LibraryDetails, OtherMethodsAreRefused) {
  TwoDiscLibrary library;
  std::atomic<int> durationProbes = 0;
  const auto server = library.server(durationProbes);
  const test::HttpResponse answer = test::parseResponse(writtenBy([&](int fd) {
    sendResponse(fd, server->route(parseRequestHead("POST /api/library/details HTTP/1.1").value()),
                 "POST");
  }));
  EXPECT_EQ(answer.status, 405);
}

}  // namespace
}  // namespace quorvel
