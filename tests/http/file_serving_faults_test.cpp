// File serving when the file cannot be opened after all.

#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "http/file_serving.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

TEST(ServeFileFaults, AFileThatCannotBeOpenedGetsNoAnswerPromisingItsBytes) {
  test::TempDir dir;
  test::writeFile(dir / "song.mp3", std::string(1000, 's'));
  // No descriptor is left for the file: its attributes can be read, but it
  // cannot be opened.
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  const int lowestFree = dup(0);
  close(lowestFree);
  const rlimit none{static_cast<rlim_t>(lowestFree), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const std::optional<Response> answer = fileResponse(dir / "song.mp3", std::nullopt);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace quorvel
