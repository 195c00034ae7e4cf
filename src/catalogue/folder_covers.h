#pragma once
// The folder pictures: which picture of a folder is its cover, and giving it to the tracks.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/track_record.h"
#include "names/pattern.h"

namespace quorvel {

// The media URL of the folder's cover picture, or absent.
std::optional<std::string> siblingCover(const std::string& root, const std::string& folder);
void attachFolderCovers(const std::string& root, std::vector<CatalogueEntry>& entries);

// A picture's name that says it is a cover ("cover", "front", "folder",
// "album" or "artwork", in any case).
Pattern namedCoverPattern();

// Of a folder's listing, the cover picture to use: the first non-hidden image
// whose name matches namedCoverPattern, else the first non-hidden image;
// only a regular file whose header declares at most kMostCoverPixels (or
// that is of no format whose size can be read) counts.
// Shared by the folder covers and the cover route.
[[nodiscard]] std::optional<std::string> chooseCoverName(const std::string& folder);

}  // namespace quorvel
