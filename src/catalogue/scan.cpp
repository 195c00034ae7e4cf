#include "catalogue/scan.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "base/log.h"
#include "catalogue/duplicates.h"
#include "catalogue/folder_covers.h"
#include "catalogue/parallel_for.h"
#include "catalogue/resource_shortage.h"
#include "catalogue/tag_merge.h"
#include "catalogue/urls.h"
#include "catalogue/walk.h"

namespace quorvel {
namespace {

constexpr const char* kSource = "local-simulation";
// Pauses before the second and third try of a scan that ran short.
constexpr std::chrono::milliseconds kShortageRetryPauses[] = {std::chrono::milliseconds(250),
                                                              std::chrono::milliseconds(1000)};

// A root-locale collator with numeric runs compared by value, at the given
// strength; null if ICU cannot make one.
std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !collator) return nullptr;
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  collator->setStrength(strength);
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

// Secondary strength is blind to case and width; the identical-strength one
// only settles texts that differ in those ways. Never destroyed, like every
// shared constant: a scan on a worker thread may still be sorting at exit.
const icu::Collator* finderCollator() {
  static const icu::Collator* collator = makeCollator(icu::Collator::SECONDARY).release();
  return collator;
}

const icu::Collator* tieCollator() {
  static const icu::Collator* collator = makeCollator(icu::Collator::IDENTICAL).release();
  return collator;
}

int compareWith(const icu::Collator* collator, const std::string& a, const std::string& b) {
  if (collator == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return U_FAILURE(status) ? 0 : static_cast<int>(result);
}

// Finder-like order by id: numeric runs by value, case- and width-blind, and a
// definite order between any two distinct ids. Each sort works on its own
// copies of the shared collators.
void sortIntoCatalogueOrder(std::vector<CatalogueEntry>& entries) {
  const std::unique_ptr<icu::Collator> primary(finderCollator() ? finderCollator()->clone()
                                                                : nullptr);
  const std::unique_ptr<icu::Collator> tie(tieCollator() ? tieCollator()->clone() : nullptr);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const CatalogueEntry& a, const CatalogueEntry& b) {
                     if (const int order = compareWith(primary.get(), a.id, b.id)) return order < 0;
                     if (const int order = compareWith(tie.get(), a.id, b.id)) return order < 0;
                     return a.id < b.id;
                   });
}

// Every entry probed exactly once; each result lands in its entry's slot,
// whatever order the probes finish in. A probe is a tool run, so there are as
// many probes at once as tool runs may go at once.
std::vector<std::optional<Probe>> probeAll(const std::vector<CatalogueEntry>& entries,
                                           const TagProber& probe) {
  SlotBox box(entries.size());
  if (probe) {
    parallelFor(
        entries.size(), [&](std::size_t i) { box.set(i, probe(entries[i].filePath)); },
        kToolRunsPerCore);
  }
  return box.values();
}

}  // namespace

SlotBox::SlotBox(std::size_t count) : storage_(count) {}

void SlotBox::set(std::size_t index, Probe probe) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (index < storage_.size()) storage_[index] = std::move(probe);
}

std::vector<std::optional<Probe>> SlotBox::values() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return storage_;
}

nlohmann::json trackObject(const CatalogueEntry& entry) {
  return nlohmann::json{
      {"id", entry.id},
      {"title", entry.title},
      {"artist", entry.artist},
      {"album", entry.album},
      {"albumArtist", entry.albumArtist},
      {"year", entry.year},
      {"cover", entry.cover},
      {"url", urls::media(entry.id)},
      {"qualityUrl", urls::quality(entry.id)},
      {"source", kSource},
      {"sourceUrl", nullptr},
  };
}

std::vector<nlohmann::json> scanCatalogue(const std::string& root, const TagProber& probe,
                                          std::vector<ScannedTrack>* scanned) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<CatalogueEntry> entries = collectAudioFiles(root);
  const std::size_t found = entries.size();
  sortIntoCatalogueOrder(entries);
  const std::vector<std::optional<Probe>> probes = probeAll(entries, probe);
  std::map<std::string, TagDetails> detailsById;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!probes[i]) continue;
    applyEmbeddedTags(entries[i], *probes[i]);
    if (scanned != nullptr) detailsById.emplace(entries[i].id, tagDetailsOf(*probes[i]));
  }
  dropCompressedDuplicates(entries);
  attachFolderCovers(root, entries);
  if (scanned != nullptr) {
    scanned->clear();
    scanned->reserve(entries.size());
    for (const CatalogueEntry& entry : entries) {
      const auto found = detailsById.find(entry.id);
      scanned->push_back({entry.id, entry.filePath,
                          found == detailsById.end() ? TagDetails{} : found->second});
    }
  }

  std::vector<nlohmann::json> tracks;
  tracks.reserve(entries.size());
  for (const CatalogueEntry& entry : entries) tracks.push_back(trackObject(entry));
  if (log::enabled(log::Level::info)) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // to_chars, as printf would follow the locale the window's toolkit sets.
    char seconds[32];
    const auto written = std::to_chars(seconds, seconds + sizeof seconds - 1, took.count(),
                                       std::chars_format::fixed, 2);
    *written.ptr = '\0';
    log::info(log::Domain::catalogue, "scanned " + root + ": " + std::to_string(found) +
                                          " audio files, " + std::to_string(probe ? found : 0) +
                                          " probes, " + std::to_string(tracks.size()) +
                                          " tracks, " + seconds + " s");
  }
  return tracks;
}

std::string cataloguePayload(const std::string& root, const TagProber& probe,
                             std::vector<ScannedTrack>* scanned) {
  std::vector<nlohmann::json> tracks = scanCatalogue(root, probe, scanned);
  nlohmann::json document = nlohmann::json::object();
  document["source"] = kSource;
  document["count"] = tracks.size();
  document["tracks"] = std::move(tracks);
  try {
    return document.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace quorvel

namespace quorvel {

std::optional<std::string> completeCataloguePayload(const std::string& root,
                                                    const TagProber& probe,
                                                    std::vector<ScannedTrack>* scanned) {
  for (std::size_t attempt = 0;; ++attempt) {
    const std::uint64_t shortagesBefore = resourceShortagesSoFar();
    std::string payload = cataloguePayload(root, probe, scanned);
    if (resourceShortagesSoFar() == shortagesBefore) return payload;
    if (attempt == std::size(kShortageRetryPauses)) return std::nullopt;
    std::this_thread::sleep_for(kShortageRetryPauses[attempt]);
  }
}

}  // namespace quorvel
