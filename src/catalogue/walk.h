#pragma once
// Walking the music folder for audio files, in a fixed order, within depth and count limits.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/track_record.h"

namespace quorvel {

// What a walk found, and what it could not list.
struct WalkResult {
  std::vector<CatalogueEntry> entries;
  std::vector<std::string> listedFolders;  // absolute paths, the root first
  // Folders met once the collection limit was reached, and so not listed.
  std::size_t foldersLeftOut = 0;
  // Absolute paths of the folders and audio files whose names are not UTF-8.
  std::vector<std::string> unreadableNames;
  // Folders that could not be listed for want of a descriptor or memory.
  std::size_t shortages = 0;
};

// Walks one folder at a depth, its tracks' ids under `relative`, onto `into`.
void walk(const std::string& path, const std::string& relative, int depth,
          std::vector<CatalogueEntry>& into);
// Told of each folder just before it is listed (to watch it: a change made
// after that is not missed).
using BeforeListing = std::function<void(const std::string& folder)>;

// Walks the given library root (absolute, no trailing separator) from the
// top; `whole` lifts the collection limit (the depth limit stays). The
// entries have their ids, paths and identities; their names are read from
// their paths by readFolderNames (on as many threads as wanted).
WalkResult walkLibrary(const std::string& root, bool whole, const BeforeListing& listing = {});
// Title, act, album and year from the entry's path alone.
void readFolderNames(CatalogueEntry& entry);
// Why the music folder itself cannot be read, in the system's words ("No such
// file or directory"), or absent when it can be listed. A missing drive then
// reads as such, not as an empty library.
std::optional<std::string> folderUnreadable(const std::string& root);

}  // namespace quorvel
