// The name rules run for every file of a library: folderReading once per file
// during the walk, applyEmbeddedTags once per probed file, tidyAlbumName
// inside both. Each benchmark runs on one thread over a fixed set of realistic
// inputs and reports items per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "catalogue/folder_reading.h"
#include "catalogue/probe.h"
#include "catalogue/tag_merge.h"
#include "catalogue/track_record.h"
#include "names/name_rules.h"

namespace {

// The act index is i % 16 and the layout in realisticPaths is i % 8, so each act keeps to a single
// layout: the entry at index 13, for instance, appears only in case 5. The slash in that entry's
// name adds a folder level wherever it goes into a path. Adding or removing an act changes these
// pairs, and with them the work being measured.
const std::vector<std::string> kActs = {"Radiohead",
                                        "The Velvet Underground",
                                        "Björk",
                                        "Sigur Rós",
                                        "Guns N’ Roses",
                                        "Motörhead",
                                        "Beyoncé",
                                        "Antonín Dvořák",
                                        "坂本龍一",
                                        "Ólafur Arnalds",
                                        "Nick Cave & The Bad Seeds",
                                        "Godspeed You! Black Emperor",
                                        "Sunn O)))",
                                        "AC/DC",
                                        "Orchestre Symphonique de Montréal",
                                        "The Artist Formerly Known As Something Rather Long"};

// Years, edition notes and format notes stand in brackets before or after some names, while other
// names have none, so tidyAlbumName is timed on decorated and plain input alike.
const std::vector<std::string> kAlbums = {
    "OK Computer",
    "Loaded (1970)",
    "Début [FLAC]",
    "Ágætis byrjun (1999)",
    "Appetite for Destruction (Deluxe Edition)",
    "Ace of Spades [320 kbps]",
    "Lemonade",
    "Symphony No. 9 “From the New World”",
    "async",
    "…And They Have Escaped (2007) [24-96]",
    "Let Love In (Remastered 2011)",
    "(2002) Yanqui U.X.O.",
    "Life Metal [vinylrip]",
    "Back in Black – Remaster",
    "Dvořák – Symphonies (2001)",
    "A Very Long Album Title That Goes On And On Through Several Words (Collector's Edition)"};

// With one title more than there are acts or albums, the pairs in BM_ApplyEmbeddedTags, which
// indexes all three by i, shift each time the acts start over: act 0 meets title 0 at i = 0 and
// title 16 at i = 16.
const std::vector<std::string> kTitles = {
    "Airbag",
    "Sweet Jane",
    "Human Behaviour",
    "Svefn-g-englar",
    "Welcome to the Jungle",
    "Ace of Spades",
    "Formation",
    "Largo – Allegro con fuoco",
    "andata",
    "Sunshine",
    "Do You Love Me?",
    "Motherfucker = Redeemer",
    "Troubled Air",
    "Hells Bells",
    "Guest Star - Duet Song",
    "Untitled",
    "An Extremely Long Track Title With Many Words, Commas, Brackets (Live at the Hall) and More"};

const std::vector<std::string> kExtensions = {".flac", ".mp3", ".m4a", ".ogg", ".opus", ".wav"};

// Keeps the last two digits: 7 gives "07", 17 gives "17", and 100 would give "00".
std::string twoDigits(std::size_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

// Ten thousand relative paths in the layouts libraries use: act/album/file,
// act/album/disc/file, act - album (year)/file, files at the top, numbered and
// act - title file names.
std::vector<std::string> realisticPaths() {
  std::vector<std::string> paths;
  paths.reserve(10000);
  // A pass adds exactly one path, so i is also the index of the path it makes. The divisors 3, 7
  // and 5 below make album, title and extension change at different paces: i = 10 picks album 3,
  // title 1 and extension 2.
  for (std::size_t i = 0; paths.size() < 10000; ++i) {
    const std::string& act = kActs[i % kActs.size()];
    const std::string& album = kAlbums[(i / 3) % kAlbums.size()];
    const std::string& title = kTitles[(i / 7) % kTitles.size()];
    const std::string& ext = kExtensions[(i / 5) % kExtensions.size()];
    const std::string number = twoDigits(i % 17 + 1);
    switch (i % 8) {
      case 0:
        paths.push_back(act + "/" + album + "/" + number + " - " + title + ext);
        break;
      case 1:
        // At i = 1 this makes "The Velvet Underground/OK Computer/CD2/02. Airbag.flac".
        paths.push_back(act + "/" + album + "/CD" + std::to_string(i % 3 + 1) + "/" + number +
                        ". " + title + ext);
        break;
      case 2:
        paths.push_back(act + " - " + album + "/" + number + " " + act + " - " + title + ext);
        break;
      case 3:
        paths.push_back(act + "/" + album + "/Disc 2/flac/" + number + "_" + title + ext);
        break;
      case 4:
        // Neither act nor album goes into this path, so only number and title are there to be
        // read.
        paths.push_back(number + " " + title + ext);
        break;
      case 5:
        paths.push_back(act + "/" + album + "/" + act + " - " + number + " - " + title + ext);
        break;
      case 6:
        // At i = 30 the folder name holds two years, the fixed 2004 and the 2011 of the album's
        // remaster note.
        paths.push_back("Compilations/" + act + " (2004) " + album + "/" + number + " " + title +
                        ext);
        break;
      default:
        paths.push_back("Genre/" + act + "/" + album + "/Bonus/" + title + ext);
        break;
    }
  }
  return paths;
}

void BM_FolderReading(benchmark::State& state) {
  // Built ahead of the timed loop, so making the strings is not part of the result.
  const std::vector<std::string> paths = realisticPaths();
  for (auto _ : state) {
    // Nothing else uses the reading; DoNotOptimize keeps the compiler from dropping the work as
    // dead.
    for (const std::string& path : paths) benchmark::DoNotOptimize(quorvel::folderReading(path));
  }
  // One iteration covers the whole list, so three iterations count as 30,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_FolderReading)->Unit(benchmark::kMillisecond);

void BM_TidyAlbumName(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& album : kAlbums)
      benchmark::DoNotOptimize(quorvel::tidyAlbumName(album));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kAlbums.size()));
}
BENCHMARK(BM_TidyAlbumName);

void BM_ApplyEmbeddedTags(benchmark::State& state) {
  const std::vector<std::string> paths = realisticPaths();
  std::vector<quorvel::CatalogueEntry> entries;
  std::vector<quorvel::Probe> probes;
  // The timed loop pairs entries[i] with probes[i], so both lists must grow together and in the
  // same order.
  for (std::size_t i = 0; i < 1000; ++i) {
    const quorvel::FolderReading reading = quorvel::folderReading(paths[i]);
    quorvel::CatalogueEntry entry;
    entry.id = paths[i];
    entry.filePath = "/home/me/Music/" + paths[i];
    entry.title = reading.title;
    entry.artist = reading.artist;
    entry.album = reading.album;
    entry.year = reading.year;
    entries.push_back(entry);
    quorvel::Probe probe;
    // At i = 0 the title is "01 Airbag", the artist carries the folder's album after a dash, the
    // album artist is "Various Artists" and the date is 1990-05-01. The album tag goes by i where
    // the path went by i / 3, so tag and folder can disagree.
    probe.tags = {{"title", "0" + std::to_string(i % 9 + 1) + " " + kTitles[i % kTitles.size()]},
                  {"artist", i % 4 == 0 ? kActs[i % kActs.size()] + " – " + reading.album
                                        : kActs[i % kActs.size()]},
                  {"album", kAlbums[i % kAlbums.size()]},
                  {"album_artist", i % 3 == 0 ? "Various Artists" : kActs[i % kActs.size()]},
                  {"date", "199" + std::to_string(i % 10) + "-05-01"},
                  {"encoder", "Lavf60.3.100"}};
    probe.hasArtwork = i % 2 == 0;
    probes.push_back(std::move(probe));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // A fresh copy lets every pass start from the folder's values instead of an entry already
      // merged; its cost is part of the measured time.
      quorvel::CatalogueEntry entry = entries[i];
      quorvel::applyEmbeddedTags(entry, probes[i]);
      benchmark::DoNotOptimize(entry);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_ApplyEmbeddedTags);

}  // namespace
