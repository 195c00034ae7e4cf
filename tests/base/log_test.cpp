#include "base/log.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/set_clock.h"
#include "support/test_support.h"

namespace quorvel {
namespace {

// Domains as modules declare theirs: the line shows the name given.
constexpr LogDomain kCatalogue{"catalogue"};
constexpr LogDomain kServer{"server"};
constexpr LogDomain kMedia{"media"};
constexpr LogDomain kDrops{"drops"};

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
    log::warn(kCatalogue, "could not list /music/A: Permission denied");
    log::info(kCatalogue, "not written at the default level");
    log::debug(kServer, "nor this");
    log::warn(kMedia, "first\nsecond\r");
  });
  EXPECT_EQ(written,
            "quorvel: warn [catalogue] could not list /music/A: Permission denied\n"
            "quorvel: warn [media] first second \n");
  EXPECT_TRUE(log::enabled(log::Level::warn));
  EXPECT_FALSE(log::enabled(log::Level::info));
}

// A name from outside may carry escape sequences or be megabytes long: the
// line shows its control characters escaped and a cut name with its length.
TEST(LogWrite, ControlCharactersAreEscapedAndLongNamesCut) {
  const std::string written = test::standardErrorOf([] {
    log::warn(kDrops, "the drop \"\x1b[2J\x07\x7f\u009b31m\u00e9\" was not stored");
  });
  EXPECT_EQ(written,
            "quorvel: warn [drops] the drop \"\\x1b[2J\\x07\\x7f\\x9b31m\u00e9\" was not stored\n");
  const std::string huge = std::string(255, 'a') + "\u00e9" + std::string(7'000'000, 'b');
  EXPECT_EQ(log::name(huge), std::string(255, 'a') + "\u2026 (7000257 bytes)");
  EXPECT_EQ(log::name("short"), "short");
}

TEST(LogThrottle, EachKindOnceASecond) {
  const test::SetClock clock;
  log::Throttle throttle(clock.clock());
  EXPECT_TRUE(throttle.allow("not an audio file"));
  EXPECT_FALSE(throttle.allow("not an audio file"));
  EXPECT_TRUE(throttle.allow("it did not arrive whole"));
  clock.advance(log::Throttle::kEvery);
  EXPECT_TRUE(throttle.allow("not an audio file"));
}

}  // namespace
}  // namespace quorvel
