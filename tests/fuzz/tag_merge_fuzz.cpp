// The tag merge with arbitrary tags on an arbitrary entry: never a crash, the
// identity of the track is never touched, and the cover link stays a link of
// ours.
#include <fuzzer/FuzzedDataProvider.h>
#include <cstdint>
#include <string>

#include "catalogue/tag_merge.h"
#include "fuzz/fuzz_support.h"

using namespace quorvel;

namespace {

// The keys the merge reads, and one it does not.
constexpr const char* kKeys[] = {"title",   "artist", "album", "album_artist", "albumartist",
                                 "date",    "year",   "track", "disc",         "composer",
                                 "comment", "genre",  "other"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  CatalogueEntry entry;
  entry.id = provider.ConsumeRandomLengthString(64);
  entry.filePath = "/srv/music/" + entry.id;
  entry.title = provider.ConsumeRandomLengthString(64);
  entry.artist = provider.ConsumeRandomLengthString(64);
  entry.album = provider.ConsumeRandomLengthString(64);
  entry.year = provider.ConsumeRandomLengthString(8);
  Probe probe;
  probe.hasArtwork = provider.ConsumeBool();
  while (provider.remaining_bytes() > 0) {
    const char* key = provider.PickValueInArray(kKeys);
    probe.tags[key] = provider.ConsumeRandomLengthString(128);
  }
  const CatalogueEntry before = entry;
  applyEmbeddedTags(entry, probe);
  fuzz::require(entry.id == before.id && entry.filePath == before.filePath,
                "the merge changed the track's identity");
  fuzz::require(entry.cover.empty() || fuzz::startsWith(entry.cover, "/api/simulation/"),
                "a cover that is not one of our links");
  return 0;
}
