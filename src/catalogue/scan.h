#pragma once
// The library scan: from the music folder to the track list the pages receive.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/library.h"
#include "catalogue/probe.h"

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

// walk -> sort -> probe in parallel -> merge tags -> drop compressed
// duplicates -> attach folder covers -> track objects.
std::vector<nlohmann::json> scanCatalogue(const std::string& root, const TagProber& probe);
// The compact tracks document of the library under that root.
std::string cataloguePayload(const std::string& root, const TagProber& probe);
// The document of a scan that met no resource shortage (no descriptor, no
// process, no memory while listing a folder or starting a tool), tried a
// few times; absent when every try met one, since a scan that could not
// read the whole folder must not stand as the library.
std::optional<std::string> completeCataloguePayload(const std::string& root,
                                                    const TagProber& probe);

}  // namespace quorvel
