#pragma once
// Walking the music folder for audio files, in a fixed order, within depth and count limits.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/library.h"

namespace quorvel {

void walk(const std::string& path, const std::string& relative, int depth,
          std::vector<CatalogueEntry>& into);
// Walks the given library root (absolute, no trailing separator) from the top.
std::vector<CatalogueEntry> collectAudioFiles(const std::string& root);
// Why the music folder itself cannot be read, in the system's words ("No such
// file or directory"), or absent when it can be listed. A missing drive then
// reads as such, not as an empty library.
std::optional<std::string> folderUnreadable(const std::string& root);

}  // namespace quorvel
