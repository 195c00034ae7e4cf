#pragma once
// A library folder read the way the scan reads it, made of the scan's own
// pieces, for the tests of the walk and the scan.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/scan.h"
#include "catalogue/walk.h"

namespace quorvel::test {

// The limited walk's entries, their names read from their paths.
inline std::vector<CatalogueEntry> collectAudioFiles(const std::string& root) {
  std::vector<CatalogueEntry> entries = walkLibrary(root, false).entries;
  for (CatalogueEntry& entry : entries) readFolderNames(entry);
  return entries;
}

// The limited scan's tracks read with `probe`, as its document lists them.
inline std::vector<nlohmann::json> scanCatalogue(const std::string& root, const TagProber& probe) {
  const nlohmann::json document =
      nlohmann::json::parse(scanLibrary({root, false, probe, nullptr, ""}).list.document);
  const auto tracks = document.find("tracks");
  if (tracks == document.end()) return {};
  return tracks->get<std::vector<nlohmann::json>>();
}

}  // namespace quorvel::test
