#include "catalogue/folder_covers.h"

#include <dirent.h>

#include <memory>
#include <unordered_map>

#include "base/descriptor.h"
#include "catalogue/urls.h"
#include "names/pattern.h"
#include "names/text.h"

namespace quorvel {

std::optional<std::string> chooseCoverName(const std::string& folder) {
  const FolderListing listing = openListing(folder);
  if (!listing) return std::nullopt;
  // Candidates are taken in the file system's own listing order, unsorted.
  std::optional<std::string> firstCandidate;
  while (const dirent* item = readdir(listing.get())) {
    const std::string_view name = item->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (!imageExtensions().contains(extensionOf(name))) continue;
    // A name that is not UTF-8 cannot travel in a cover URL (or the catalogue's
    // JSON), so it is never the chosen picture.
    if (!isValidUtf8(name)) continue;
    if (matches(namedCoverPattern(), name)) return std::string(name);
    if (!firstCandidate) firstCandidate = std::string(name);
  }
  return firstCandidate;
}

std::optional<std::string> siblingCover(const std::string& root, const std::string& folder) {
  const std::optional<std::string> name = chooseCoverName(folder);
  if (!name) return std::nullopt;
  return urls::media(relativeToRoot(root, appendPathComponent(folder, *name)));
}

void attachFolderCovers(const std::string& root, std::vector<CatalogueEntry>& entries) {
  // Each folder is listed once however many tracks it holds; a folder without
  // a picture is remembered as such.
  std::unordered_map<std::string, std::optional<std::string>> coverOfFolder;
  for (CatalogueEntry& entry : entries) {
    const std::string folder = deletingLastPathComponent(entry.filePath);
    auto found = coverOfFolder.find(folder);
    if (found == coverOfFolder.end()) {
      found = coverOfFolder.emplace(folder, siblingCover(root, folder)).first;
    }
    // A folder picture takes precedence over artwork embedded in the file.
    if (found->second) entry.cover = *found->second;
  }
}

}  // namespace quorvel
