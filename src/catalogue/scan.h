#pragma once
// The library scan: from the music folder to the track list the pages receive.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/library.h"
#include "catalogue/probe.h"
#include "catalogue/track_details.h"

namespace quorvel {

// Collects the results of the parallel probe, one slot per track.
class SlotBox {
 public:
  explicit SlotBox(std::size_t count);
  void set(std::size_t index, Probe probe);
  std::vector<std::optional<Probe>> values() const;

 private:
  std::vector<std::optional<Probe>> storage_;
  mutable std::mutex lock_;
};

nlohmann::json trackObject(const CatalogueEntry& entry);

// A track of the list with what its tags say beyond its names.
struct ScannedTrack {
  std::string id;
  std::string filePath;
  TagDetails tags;
};

// walk -> sort -> probe in parallel -> merge tags -> drop compressed
// duplicates -> attach folder covers -> track objects. `scanned`, when
// given, receives the tracks of the list in its order with their tag details.
std::vector<nlohmann::json> scanCatalogue(const std::string& root, const TagProber& probe,
                                          std::vector<ScannedTrack>* scanned = nullptr);
// The compact tracks document of the library under that root.
std::string cataloguePayload(const std::string& root, const TagProber& probe,
                             std::vector<ScannedTrack>* scanned = nullptr);
// The document of a scan that met no resource shortage (no descriptor, no
// process, no memory while listing a folder or starting a tool), tried a
// few times; absent when every try met one, since a scan that could not
// read the whole folder must not stand as the library.
std::optional<std::string> completeCataloguePayload(const std::string& root,
                                                    const TagProber& probe,
                                                    std::vector<ScannedTrack>* scanned = nullptr);

}  // namespace quorvel
