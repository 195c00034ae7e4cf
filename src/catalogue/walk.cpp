#include "catalogue/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "base/descriptor.h"
#include "base/log.h"
#include "catalogue/folder_reading.h"
#include "catalogue/log_domain.h"
#include "catalogue/resource_shortage.h"
#include "names/extension_sets.h"
#include "names/path_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

constexpr int kDepthLimit = 10;
constexpr std::size_t kCollectionLimit = 1500;

struct ListedName {
  std::string name;
  std::string sortKey;  // the composed (NFC) form; UTF-8 byte order is code-point order
};

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

std::string composedForm(const std::string& name) {
  if (isAscii(name)) return name;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return name;
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed);
  nfc->normalizeUTF8(0, icu::StringPiece(name.data(), static_cast<int32_t>(name.size())), sink,
                     nullptr, status);
  return U_SUCCESS(status) ? composed : name;
}

// A folder as the file system knows it, whatever name it was reached by.
struct FolderIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderIdentity&) const = default;
};

struct Walk {
  bool whole = false;
  const BeforeListing* listing = nullptr;
  WalkResult result;
  // The folders from the walk's top down to the one being listed: a link to
  // any of them leads back into a folder already being walked, and following
  // it would list the same tracks again and again (k such links make the
  // walk grow as k to the power of its depth). Links to any other folder, a
  // sibling say, are followed.
  std::vector<FolderIdentity> above;
};

// Whether a name not UTF-8 is one the listener would miss: a folder, or a
// file named like audio (its extension read as bytes).
bool wouldBeListed(const std::string& fullPath, const std::string& name) {
  struct stat info {};
  if (stat(fullPath.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  const std::size_t dot = name.rfind('.');
  if (!S_ISREG(info.st_mode) || dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return audioExtensions().contains(extension);
}

// The folder's names (without "." and ".."), or absent when it cannot be
// listed. A folder that cannot be listed only for want of a descriptor or
// memory is counted as a shortage, not taken for an empty one.
std::optional<std::vector<ListedName>> listFolder(const std::string& path, Walk& walk) {
  const Result<FolderListing> folder = openListing(path);
  if (!folder) {
    if (isResourceShortage(folder.failure().error)) ++walk.result.shortages;
    log::warn(kCatalogueLog, "could not " + folder.failure().text() + "; its tracks are left out");
    return std::nullopt;
  }
  std::vector<ListedName> names;
  while (const dirent* item = readdir(folder->get())) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    // A name that is not UTF-8 cannot become a track id (the catalogue is
    // UTF-8 text and JSON), so it is left out rather than spoiling the list,
    // and reported.
    if (!isValidUtf8(name)) {
      std::string fullPath = appendPathComponent(path, name);
      if (name.front() != '.' && wouldBeListed(fullPath, name))
        walk.result.unreadableNames.push_back(std::move(fullPath));
      continue;
    }
    std::string key = composedForm(name);
    names.push_back({std::move(name), std::move(key)});
  }
  // Distinct names may share a composed form (one composed, one decomposed);
  // their own bytes then keep the order fixed.
  std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) {
    return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.name < b.name;
  });
  return names;
}

void walkFolder(const std::string& path, const std::string& relative, int depth, Walk& walk);

// The folder's own entries, its sub-folders walked in turn.
void walkListing(const std::string& path, const std::string& relative, int depth, Walk& walk) {
  std::vector<CatalogueEntry>& into = walk.result.entries;
  if (walk.listing != nullptr && *walk.listing) (*walk.listing)(path);
  const auto names = listFolder(path, walk);
  if (!names) return;
  walk.result.listedFolders.push_back(path);
  for (const ListedName& listed : *names) {
    const std::string& name = listed.name;
    if (name.front() == '.') continue;
    const std::string fullPath = appendPathComponent(path, name);
    struct stat info {};
    if (stat(fullPath.c_str(), &info) != 0) continue;  // missing, or a broken link
    std::string childRelative = relative;
    if (!childRelative.empty()) childRelative += '/';
    childRelative += name;
    if (S_ISDIR(info.st_mode)) {
      walkFolder(fullPath, childRelative, depth + 1, walk);
      continue;
    }
    // Only a regular file is a track: a FIFO or a device named like one would
    // hold every tool run on it until its time limit.
    if (!S_ISREG(info.st_mode) || !audioExtensions().contains(extensionOf(name))) continue;
    CatalogueEntry entry;
    entry.id = childRelative;
    entry.filePath = fullPath;
    entry.file = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::int64_t>(info.st_size),
                  static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                      info.st_mtim.tv_nsec};
    into.push_back(std::move(entry));
  }
}

void walkFolder(const std::string& path, const std::string& relative, int depth, Walk& walk) {
  // The collection limit is tested once per folder, so a folder whose listing
  // has begun adds all of its own tracks.
  if (depth > kDepthLimit) return;
  if (!walk.whole && walk.result.entries.size() >= kCollectionLimit) {
    ++walk.result.foldersLeftOut;
    return;
  }
  struct stat self {};
  const bool known = stat(path.c_str(), &self) == 0;
  const FolderIdentity identity{known ? self.st_dev : 0, known ? self.st_ino : 0};
  if (known && std::find(walk.above.begin(), walk.above.end(), identity) != walk.above.end()) {
    return;
  }
  walk.above.push_back(identity);
  walkListing(path, relative, depth, walk);
  walk.above.pop_back();
}

}  // namespace

void readFolderNames(CatalogueEntry& entry) {
  FolderReading reading = folderReading(entry.id);
  entry.title = std::move(reading.title);
  entry.artist = std::move(reading.artist);
  entry.album = std::move(reading.album);
  entry.year = std::move(reading.year);
}

void walk(const std::string& path, const std::string& relative, int depth,
          std::vector<CatalogueEntry>& into) {
  Walk walk;
  const std::size_t before = into.size();
  walk.result.entries = std::move(into);
  walkFolder(path, relative, depth, walk);
  into = std::move(walk.result.entries);
  for (std::size_t i = before; i < into.size(); ++i) readFolderNames(into[i]);
}

WalkResult walkLibrary(const std::string& root, bool whole, const BeforeListing& listing) {
  Walk walk;
  walk.whole = whole;
  walk.listing = &listing;
  walkFolder(root, "", 0, walk);
  return std::move(walk.result);
}

std::optional<std::string> folderUnreadable(const std::string& root) {
  const Result<FolderListing> listing = openListing(root);
  if (listing) return std::nullopt;
  return listing.failure().reason();
}

}  // namespace quorvel
