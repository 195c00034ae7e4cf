/*
 * Checks that the lower-cased, dotted text extensionOf returns can be looked up directly in the
 * sets, whose sizes are pinned, and that each lossless extension is also an audio one.
 */
#include "names/extension_sets.h"

#include <gtest/gtest.h>

#include "names/path_text.h"

namespace quorvel {
namespace {

TEST(ExtensionSets, HoldTheirMembersWithDots) {
  EXPECT_EQ(audioExtensions().size(), 9u);
  EXPECT_EQ(imageExtensions().size(), 6u);
  EXPECT_EQ(losslessExtensions().size(), 4u);
  EXPECT_TRUE(audioExtensions().contains(extensionOf("x.AIFF")));
  EXPECT_TRUE(imageExtensions().contains(extensionOf("cover.JPEG")));
  EXPECT_FALSE(losslessExtensions().contains(".mp3"));
  for (const auto& extension : losslessExtensions())
    EXPECT_TRUE(audioExtensions().contains(extension));
}

}  // namespace
}  // namespace quorvel
