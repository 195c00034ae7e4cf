#pragma once
// The library scan: from the music folder to the track list the pages receive.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/library_store.h"
#include "catalogue/probe.h"
#include "catalogue/track_details.h"
#include "catalogue/track_record.h"
#include "catalogue/walk.h"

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
  FileIdentity file;  // as the walk found it
  TagDetails tags;
};

// What a scan works from.
struct ScanRequest {
  std::string root;
  bool whole = false;  // the collection limit lifted
  TagProber probe;     // none: no tags are read
  // Results of earlier probes: a file whose identity and tool match is not
  // probed again.
  const StoredProbes* known = nullptr;
  std::string tool;  // the identity of the ffprobe behind `probe`
  BeforeListing listing = {};  // told of each folder before it is listed
};

// What a scan made, and what the store is to learn from it.
struct LibraryScan {
  StoredList list;
  std::vector<ScannedTrack> tracks;  // the list's tracks in its order, with their tag details
  std::vector<std::string> listedFolders;
  std::vector<std::string> unreadableNames;
  std::vector<std::pair<std::string, StoredProbe>> probed;  // files probed by this scan
  std::vector<std::string> gone;  // known files that are gone or changed
  std::size_t audioFiles = 0;  // found by the walk, before duplicates are dropped
  std::size_t probes = 0;
  // Folder listings and tool starts of this scan that failed for want of
  // descriptors, processes or memory.
  std::size_t shortages = 0;
};

// walk -> sort -> probe in parallel (what is not known) -> merge tags ->
// drop compressed duplicates -> attach folder covers -> track objects.
LibraryScan scanLibrary(const ScanRequest& request);
// A scan that met no resource shortage (no descriptor, no process, no
// memory while listing a folder or starting a tool), tried a few times;
// absent when every try met one, since a scan that could not read the whole
// folder must not stand as the library.
std::optional<LibraryScan> completeLibraryScan(const ScanRequest& request);

// The limited walk's compact document, its tracks read with `probe`.
std::string cataloguePayload(const std::string& root, const TagProber& probe);

}  // namespace quorvel
