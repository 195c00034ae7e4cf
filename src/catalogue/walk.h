#pragma once
// Walking the music folder for audio files, in a fixed order, within depth and count limits.

#include <string>
#include <vector>

#include "catalogue/library.h"

namespace quorvel {

void walk(const std::string& path, const std::string& relative, int depth,
          std::vector<CatalogueEntry>& into);
// Walks the given library root (absolute, no trailing separator) from the top.
std::vector<CatalogueEntry> collectAudioFiles(const std::string& root);

}  // namespace quorvel
