#pragma once
// Merging a file's embedded tags into its track, and reading "act - song" titles.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/probe.h"
#include "catalogue/track_record.h"

namespace quorvel {

void applyEmbeddedTags(CatalogueEntry& entry, const Probe& probe);

struct ActAndSong {
  std::string act;
  std::string song;
};

// A title of the form "act - song" whose act is unrelated to the artist tag
// (neither name's key holds the other's) and whose song is three characters
// or more; absent otherwise. Whether the act is one is the caller's rule.
[[nodiscard]] std::optional<ActAndSong> actAndSongOf(std::string_view title,
                                                     std::string_view artist);
// Words of a text split at white space.
[[nodiscard]] std::size_t wordCount(std::string_view text);

}  // namespace quorvel
