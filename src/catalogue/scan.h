#pragma once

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

}  // namespace quorvel
