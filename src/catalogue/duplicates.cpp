#include "catalogue/duplicates.h"

#include <string>
#include <unordered_map>

#include "names/extension_sets.h"
#include "names/path_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

// Artist, album and title, compared without case.
std::string duplicateKey(const CatalogueEntry& entry) {
  return lowerCase(entry.artist + "|" + entry.album + "|" + entry.title);
}

bool isLossless(const CatalogueEntry& entry) {
  return losslessExtensions().contains(extensionOf(entry.id));
}

}  // namespace

void dropCompressedDuplicates(std::vector<CatalogueEntry>& entries) {
  // Positions of each key's entries; a group with a lossless member keeps only
  // its lossless entries, any other group keeps all of its entries.
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  groups.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) groups[duplicateKey(entries[i])].push_back(i);

  std::vector<bool> kept(entries.size(), true);
  for (const auto& [key, positions] : groups) {
    if (positions.size() < 2) continue;
    bool anyLossless = false;
    for (std::size_t i : positions) anyLossless = anyLossless || isLossless(entries[i]);
    if (!anyLossless) continue;
    for (std::size_t i : positions) kept[i] = isLossless(entries[i]);
  }

  std::size_t next = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!kept[i]) continue;
    if (next != i) entries[next] = std::move(entries[i]);
    ++next;
  }
  entries.resize(next);
}

}  // namespace quorvel
