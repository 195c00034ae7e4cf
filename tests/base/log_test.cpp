/*
 * Checks which level a name selects and what the logger writes. The write test captures standard
 * error while it logs from three domains, then compares the whole text, so a stray or missing line
 * fails it.
 */
#include "base/log.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quorvel {
namespace {

TEST(LogLevel, NamedByTheEnvironmentValueWithWarnForAnythingElse) {
  const std::vector<std::pair<std::string, log::Level>> cases = {
      {"debug", log::Level::debug}, {"info", log::Level::info},  {"warn", log::Level::warn},
      {"", log::Level::warn},       {"DEBUG", log::Level::warn}, {"verbose", log::Level::warn},
  };
  // Names match exactly: "DEBUG" falls back to warn just as the empty string does.
  for (const auto& [name, level] : cases) EXPECT_EQ(log::levelNamed(name), level) << name;
}

TEST(LogWrite, OneLineWithLevelAndDomainAndNoLineBreakFromTheMessage) {
  // The tests run without QUORVEL_LOG: warn and above is written.
  ASSERT_EQ(getenv("QUORVEL_LOG"), nullptr);
  const std::string written = test::standardErrorOf([] {
    log::warn(log::Domain::catalogue, "could not list /music/A: Permission denied");
    log::info(log::Domain::catalogue, "not written at the default level");
    log::debug(log::Domain::server, "nor this");
    log::warn(log::Domain::media, "first\nsecond\r");
  });
  // The line feed and the carriage return each become one space, which is why the second line ends
  // in a space before its newline.
  EXPECT_EQ(written,
            "quorvel: warn [catalogue] could not list /music/A: Permission denied\n"
            "quorvel: warn [media] first second \n");
  EXPECT_TRUE(log::enabled(log::Level::warn));
  EXPECT_FALSE(log::enabled(log::Level::info));
}

}  // namespace
}  // namespace quorvel
