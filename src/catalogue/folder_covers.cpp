#include "catalogue/folder_covers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "base/descriptor.h"
#include "catalogue/picture_size.h"
#include "catalogue/urls.h"
#include "names/extension_sets.h"
#include "names/path_text.h"
#include "names/pattern.h"
#include "names/text.h"

namespace quorvel {

namespace {

// A regular file (links followed; opened without waiting, so a FIFO named
// like a picture never blocks) whose header declares no more pixels than a
// cover needs.
bool usableCover(int folder, const std::string& name) {
  const Descriptor picture(openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!picture.valid() || fstat(picture.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const PictureBytes bytes = [&](std::uint64_t offset, std::size_t length) {
    std::string piece(length, '\0');
    const ssize_t n = pread(picture.fd, piece.data(), length, static_cast<off_t>(offset));
    piece.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return piece;
  };
  return judgePictureHeader(bytes) != PictureHeader::refused;
}

}  // namespace

Pattern namedCoverPattern() {
  static const Pattern pattern = compilePattern("cover|front|folder|album|artwork", true);
  return pattern;
}

std::optional<std::string> chooseCoverName(const std::string& folder) {
  const Result<FolderListing> listing = openListing(folder);
  if (!listing) return std::nullopt;
  // Candidates are taken in the file system's own listing order, unsorted:
  // the named ones first, then the others.
  std::vector<std::string> named;
  std::vector<std::string> others;
  while (const dirent* item = readdir(listing->get())) {
    const std::string_view name = item->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (!imageExtensions().contains(extensionOf(name))) continue;
    // A name that is not UTF-8 cannot travel in a cover URL (or the catalogue's
    // JSON), so it is never the chosen picture.
    if (!isValidUtf8(name)) continue;
    (matches(namedCoverPattern(), name) ? named : others).emplace_back(name);
  }
  for (const auto* candidates : {&named, &others}) {
    for (const std::string& name : *candidates) {
      if (usableCover(dirfd(listing->get()), name)) return name;
    }
  }
  return std::nullopt;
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
