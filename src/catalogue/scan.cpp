#include "catalogue/scan.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <unordered_set>

#include <sys/stat.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "base/log.h"
#include "catalogue/duplicates.h"
#include "catalogue/folder_covers.h"
#include "catalogue/log_domain.h"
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

// Natural order by id: numeric runs by value, case- and width-blind, and a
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

// Every entry probed at most once; each result lands in its entry's slot,
// whatever order the probes finish in. A probe is a tool run, so there are as
// many probes at once as tool runs may go at once. A file whose stored result
// was made from the same file by the same tool is not probed again.
std::vector<std::optional<Probe>> probeAll(const std::vector<CatalogueEntry>& entries,
                                           const ScanRequest& request, LibraryScan& scan) {
  SlotBox box(entries.size());
  if (!request.probe) return box.values();
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const StoredProbe* stored = nullptr;
    if (request.known != nullptr) {
      const auto found = request.known->find(entries[i].filePath);
      if (found != request.known->end()) stored = &found->second;
    }
    if (stored != nullptr && stored->probe && stored->file == entries[i].file &&
        stored->tool == request.tool) {
      box.set(i, *stored->probe);
    } else {
      unknown.push_back(i);
    }
  }
  parallelFor(
      unknown.size(),
      [&](std::size_t j) { box.set(unknown[j], request.probe(entries[unknown[j]].filePath)); },
      kToolRunsPerCore);
  std::vector<std::optional<Probe>> probes = box.values();
  scan.probes = unknown.size();
  // A probe that failed (a tool that timed out, say) is not kept: the next
  // scan tries the file again, as a scan without a store would.
  for (const std::size_t i : unknown) {
    if (probes[i] && probes[i]->shortOfResources) ++scan.shortages;
    if (probes[i] && !probes[i]->failed)
      scan.probed.push_back({entries[i].filePath, {entries[i].file, request.tool, probes[i]}});
  }
  return probes;
}

bool sameFileStill(const std::string& path, const FileIdentity& file) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return file == FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                              static_cast<std::uint64_t>(info.st_ino),
                              static_cast<std::int64_t>(info.st_size),
                              static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                  info.st_mtim.tv_nsec};
}

// The stored results this scan makes stale: files outside the root, and
// files the walk did not find where they were stored, unless only the
// collection limit kept the walk from them and they are still as stored.
std::vector<std::string> goneFiles(const std::vector<CatalogueEntry>& entries,
                                   const ScanRequest& request) {
  std::vector<std::string> gone;
  if (request.known == nullptr) return gone;
  std::unordered_set<std::string_view> walked;
  walked.reserve(entries.size());
  for (const CatalogueEntry& entry : entries) walked.insert(entry.filePath);
  const std::string prefix = request.root == "/" ? "/" : request.root + "/";
  for (const auto& [path, stored] : *request.known) {
    if (walked.contains(path)) continue;
    if (!path.starts_with(prefix) || request.whole || !sameFileStill(path, stored.file))
      gone.push_back(path);
  }
  return gone;
}

// The entries of the library, in catalogue order, with their tags and covers.
std::vector<CatalogueEntry> scannedEntries(const ScanRequest& request, LibraryScan& scan) {
  WalkResult walked = walkLibrary(request.root, request.whole, request.listing);
  std::vector<CatalogueEntry> entries = std::move(walked.entries);
  scan.audioFiles = entries.size();
  scan.listedFolders = std::move(walked.listedFolders);
  scan.unreadableNames = std::move(walked.unreadableNames);
  scan.list.foldersLeftOut = walked.foldersLeftOut;
  scan.shortages = walked.shortages;
  scan.list.unreadableNames = scan.unreadableNames.size();
  // Reading names and merging tags is work of each entry alone, spread over
  // the cores: on a large library it is most of a scan that probes little.
  parallelFor(entries.size(), [&](std::size_t i) { readFolderNames(entries[i]); });
  sortIntoCatalogueOrder(entries);
  const std::vector<std::optional<Probe>> probes = probeAll(entries, request, scan);
  std::vector<std::optional<TagDetails>> details(entries.size());
  parallelFor(entries.size(), [&](std::size_t i) {
    if (!probes[i]) return;
    applyEmbeddedTags(entries[i], *probes[i]);
    details[i] = tagDetailsOf(*probes[i]);
  });
  std::map<std::string, TagDetails> detailsById;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (details[i]) detailsById.emplace(entries[i].id, std::move(*details[i]));
  }
  scan.gone = goneFiles(entries, request);
  dropCompressedDuplicates(entries);
  attachFolderCovers(request.root, entries);
  scan.tracks.reserve(entries.size());
  for (const CatalogueEntry& entry : entries) {
    const auto found = detailsById.find(entry.id);
    scan.tracks.push_back(
        {entry.id, entry.filePath, entry.file,
         found == detailsById.end() ? TagDetails{} : found->second});
  }
  return entries;
}

// The compact document, as nlohmann's dump of {"count", "source", "tracks"}
// writes it, made a track at a time so the whole list is never held as JSON
// values; "{}" when a track cannot be written.
std::string documentOf(const std::vector<CatalogueEntry>& entries) {
  // Each track written on its own, spread over the cores, then joined.
  std::vector<std::string> written(entries.size());
  std::atomic<bool> failed{false};
  parallelFor(entries.size(), [&](std::size_t i) {
    try {
      written[i] = trackObject(entries[i]).dump();
    } catch (const nlohmann::json::exception& failure) {
      // Said for the first track that fails alone: the list is "{}" either way.
      if (!failed.exchange(true)) {
        log::warn(kCatalogueLog,
                  "the track " + entries[i].id +
                      " could not be written as JSON, the list is {}: " + failure.what());
      }
    }
  });
  if (failed) return "{}";
  std::string document = "{\"count\":" + std::to_string(entries.size()) + ",\"source\":\"" +
                         kSource + "\",\"tracks\":[";
  std::size_t size = document.size() + 2;
  for (const std::string& track : written) size += track.size() + 1;
  document.reserve(size);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i > 0) document += ',';
    document += written[i];
    std::string().swap(written[i]);
  }
  document += "]}";
  return document;
}

void logScan(const std::string& root, std::size_t found, std::size_t probes, std::size_t tracks,
             std::chrono::steady_clock::time_point started) {
  if (!log::enabled(log::Level::info)) return;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // to_chars, as printf would follow the locale the window's toolkit sets.
  char seconds[32];
  const auto written = std::to_chars(seconds, seconds + sizeof seconds - 1, took.count(),
                                     std::chars_format::fixed, 2);
  *written.ptr = '\0';
  log::info(kCatalogueLog, "scanned " + root + ": " + std::to_string(found) + " audio files, " +
                               std::to_string(probes) + " probes, " + std::to_string(tracks) +
                               " tracks, " + seconds + " s");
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

LibraryScan scanLibrary(const ScanRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  LibraryScan scan;
  const std::vector<CatalogueEntry> entries = scannedEntries(request, scan);
  scan.list.document = documentOf(entries);
  scan.list.etag = listTag(scan.list.document);
  logScan(request.root, scan.audioFiles, scan.probes, entries.size(), started);
  return scan;
}

std::optional<LibraryScan> completeLibraryScan(const ScanRequest& request) {
  for (std::size_t attempt = 0;; ++attempt) {
    LibraryScan scan = scanLibrary(request);
    if (scan.shortages == 0) return scan;
    if (attempt == std::size(kShortageRetryPauses)) return std::nullopt;
    std::this_thread::sleep_for(kShortageRetryPauses[attempt]);
  }
}

std::string cataloguePayload(const std::string& root, const TagProber& probe) {
  return scanLibrary({root, false, probe, nullptr, ""}).list.document;
}

}  // namespace quorvel
