// Drops onto a folder that is missing, unwritable or full, and drops that
// race: each failure is a clear 500, nothing is left half-written under an
// identifier, and no temporary file survives.

#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "faults/faults_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotStored = "The dropped file could not be stored: ";

class DropFaults : public FaultTest {
 protected:
  std::string dropFolder() const { return site.supportFolder() + "/dropped"; }

  HttpResponse drop(const std::string& name, const std::string& bytes) {
    return request(server->port(), "POST", "/api/simulation/drop?name=" + name, {}, bytes);
  }

  // A refusal of the kind the pages show: 500 and the message with the
  // system's reason after it.
  void expectNotStored(const HttpResponse& response) {
    EXPECT_EQ(response.status, 500) << response.raw.substr(0, 300);
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << response.body;
    const std::string message = body.value("error", "");
    EXPECT_EQ(message.rfind(kNotStored, 0), 0u) << message;
    EXPECT_GT(message.size(), std::string(kNotStored).size()) << "no reason given";
  }

  // The drop folder's names; none may be a temporary file.
  std::vector<std::string> stored() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dropFolder(), ec)) {
      names.push_back(entry.path().filename());
      EXPECT_NE(names.back().rfind(".incoming-", 0), 0u)
          << "a temporary file was left: " << names.back();
    }
    return names;
  }

  // A drop small enough for what is left of the target is stored whole.
  void expectSmallDropStored(const std::string& name) {
    const std::string fits = patternBytes(10000);
    const HttpResponse answer = drop(name, fits);
    ASSERT_EQ(answer.status, 200) << answer.raw.substr(0, 300);
    const std::string id = nlohmann::json::parse(answer.body).value("id", "");
    EXPECT_EQ(readFile(dropFolder() + "/" + id), fits);
    EXPECT_EQ(stored(), std::vector<std::string>{id});
  }

  void TearDown() override {
    FaultTest::TearDown();
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }

  std::string mounted;
};

TEST_F(DropFaults, DropFolderThatCannotBeCreated) {
  // A file where the folder belongs: the server cannot make the folder.
  writeFile(dropFolder(), "in the way");
  startServer();
  expectNotStored(drop("song.mp3", patternBytes(5000)));
  EXPECT_EQ(readFile(dropFolder()), "in the way");
  expectNothingLeaked();
}

TEST_F(DropFaults, DropFolderRemovedWhileRunning) {
  startServer();
  fs::remove_all(dropFolder());
  expectNotStored(drop("song.mp3", patternBytes(5000)));
  EXPECT_FALSE(fs::exists(dropFolder()));
  expectNothingLeaked();
}

TEST_F(DropFaults, ReadOnlyDropFolder) {
  startServer();
  // Root writes through permissions; the immutable flag stops even root.
  const bool root = geteuid() == 0;
  const std::string lock =
      root ? "chattr +i '" + dropFolder() + "' 2>/dev/null" : "chmod 555 '" + dropFolder() + "'";
  if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "cannot make the drop folder read-only here";
  expectNotStored(drop("song.mp3", patternBytes(5000)));
  if (root) std::system(("chattr -i '" + dropFolder() + "'").c_str());
  EXPECT_EQ(stored(), std::vector<std::string>{});
  expectNothingLeaked();
}

TEST_F(DropFaults, FileSizeLimitStopsTheWrite) {
  startServer();
  // The write runs into the process's file size limit, as on a full disk.
  const rlimit small{64 * 1024, 64 * 1024};
  ASSERT_EQ(prlimit(server->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  expectNotStored(drop("song.flac", patternBytes(1024 * 1024)));
  EXPECT_EQ(stored(), std::vector<std::string>{});
  // Said before the answer went out, with the step and the reason.
  EXPECT_NE(server->standardError().find("quorvel: warn [drops] the drop \"song.flac\" was not "
                                         "stored: writing it in " +
                                         dropFolder() + ": File too large\n"),
            std::string::npos)
      << server->standardError();
  expectSmallDropStored("small.flac");
  expectNothingLeaked();
}

TEST_F(DropFaults, FullDisk) {
  // A small file system of its own in place of the drop folder.
  fs::create_directories(dropFolder());
  if (mount("tmpfs", dropFolder().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << strerror(errno);
  }
  mounted = dropFolder();
  startServer();
  expectNotStored(drop("song.wav", patternBytes(1024 * 1024)));
  EXPECT_EQ(stored(), std::vector<std::string>{});
  expectSmallDropStored("small.wav");
  expectNothingLeaked();
}

TEST_F(DropFaults, ConcurrentDropsOfTheSameBytesStoreOneWholeFile) {
  startServer();
  const std::string bytes = patternBytes(2 * 1024 * 1024);
  constexpr int kDrops = 8;
  std::vector<HttpResponse> answers(kDrops);
  std::vector<std::thread> droppers;
  for (int i = 0; i < kDrops; ++i)
    droppers.emplace_back([&, i] { answers[i] = drop("same.ogg", bytes); });
  for (auto& dropper : droppers) dropper.join();
  int storedCount = 0;
  std::string id;
  for (const auto& answer : answers) {
    if (answer.status == 200) {
      ++storedCount;
      id = nlohmann::json::parse(answer.body).value("id", "");
    } else {
      expectNotStored(answer);
    }
  }
  EXPECT_EQ(storedCount, 1);
  EXPECT_EQ(stored(), std::vector<std::string>{id});
  EXPECT_TRUE(readFile(dropFolder() + "/" + id) == bytes)
      << "the stored file is not the dropped bytes";
  expectNothingLeaked();
}

TEST_F(DropFaults, UploadsCutShortAreNotStored) {
  startServer();
  const std::string bytes = patternBytes(1024 * 1024);
  const std::string head =
      "POST /api/simulation/drop?name=cut.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Length: " +
      std::to_string(bytes.size()) + "\r\n\r\n";
  for (const bool reset : {false, true}) {
    const int fd = connectTo(server->port());
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    send(fd, bytes.data(), bytes.size() / 2, MSG_NOSIGNAL);
    if (reset) {
      resetConnection(fd);
      continue;
    }
    // The sender stops halfway but waits for the answer.
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    close(fd);
    EXPECT_GE(parseResponse(answer).status, 400) << answer;
    EXPECT_NE(server->standardError().find(
                  "quorvel: warn [drops] the drop \"cut.mp3\" was not stored: it did not arrive "
                  "whole\n"),
              std::string::npos)
        << server->standardError();
  }
  expectNothingLeaked();
  EXPECT_EQ(stored(), std::vector<std::string>{}) << "a part of an upload was stored as a drop";
}

}  // namespace
}  // namespace quorvel::test
