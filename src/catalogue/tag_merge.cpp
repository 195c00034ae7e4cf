#include "catalogue/tag_merge.h"

#include <algorithm>

#include "catalogue/urls.h"
#include "names/name_rules.h"
#include "names/names.h"
#include "names/pattern.h"
#include "names/tag_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

struct TagValues {
  std::string title;
  std::string artist;
  std::string album;
  std::string albumArtist;
  std::string year;
};

std::string_view tagValue(const Probe& probe, const std::string& key) {
  const auto found = probe.tags.find(key);
  return found == probe.tags.end() ? std::string_view() : std::string_view(found->second);
}

// An artist tag such as "Band – Record" that carries the album after an en or
// em dash is cut back to the act. A hyphen-minus is left alone: it is too
// common inside real act names.
void cutAlbumFromArtist(TagValues& tags, const CatalogueEntry& entry) {
  const Groups parts = captureGroups(Names::enDashSplit(), tags.artist);
  if (!parts) return;
  const std::string after = lowerCase(group(parts, 1).value_or(""));
  const std::string* albums[] = {&tags.album, &entry.album};
  for (const std::string* album : albums) {
    if (!album->empty() && lowerCase(*album) == after) {
      tags.artist = group(parts, 0).value_or("");
      return;
    }
  }
}

// True when some word of the artist key of four or more UTF-16 units occurs in
// the track's path: the act is then already named by the folders.
bool artistMentionedInId(std::string_view artistKey, const std::string& id) {
  const std::string lowerId = lowerCase(id);
  // The key's words are separated by single spaces.
  for (std::size_t start = 0; start < artistKey.size();) {
    const std::size_t end = std::min(artistKey.find(' ', start), artistKey.size());
    const std::string_view word = artistKey.substr(start, end - start);
    if (utf16Length(word) >= 4 && lowerId.find(word) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

// A title tag "Guest Star - Song" names a guest act before the dash when that
// text looks like an act and is unrelated to the artist tag.
void splitActFromTitle(TagValues& tags, const CatalogueEntry& entry) {
  std::optional<ActAndSong> parts = actAndSongOf(tags.title, tags.artist);
  if (!parts) return;
  const std::string& first = parts->act;
  const std::string artistKey = wikiKey(tags.artist);
  const bool candidateAct = wordCount(first) >= 2 || (!artistMentionedInId(artistKey, entry.id) &&
                                                      matches(Names::singleWordAct(), first) &&
                                                      !matches(Names::movementName(), first));
  if (!candidateAct) return;
  tags.title = std::move(parts->song);
  tags.artist = std::move(parts->act);
}

}  // namespace

std::size_t wordCount(std::string_view text) {
  const std::string collapsed = collapseWhitespace(text);
  return collapsed.empty()
             ? 0
             : static_cast<std::size_t>(std::count(collapsed.begin(), collapsed.end(), ' ')) + 1;
}

std::optional<ActAndSong> actAndSongOf(std::string_view title, std::string_view artist) {
  const Groups parts = captureGroups(Names::dashSplit(), title);
  if (!parts) return std::nullopt;
  ActAndSong split{trim(group(parts, 0).value_or("")), trim(group(parts, 1).value_or(""))};
  const std::string actKey = wikiKey(split.act);
  const std::string artistKey = wikiKey(artist);
  const bool unrelated = !actKey.empty() && !artistKey.empty() &&
                         artistKey.find(actKey) == std::string::npos &&
                         actKey.find(artistKey) == std::string::npos;
  if (!unrelated || utf16Length(split.song) < 3) return std::nullopt;
  return split;
}

void applyEmbeddedTags(CatalogueEntry& entry, const Probe& probe) {
  if (probe.hasArtwork && entry.cover.empty()) {
    entry.cover = urls::cover(entry.id);
  }

  TagValues tags;
  tags.title = stripTrackNumber(tagValue(probe, "title"));
  tags.artist = collapseWhitespace(tagValue(probe, "artist"));
  tags.album = collapseWhitespace(tagValue(probe, "album"));
  tags.albumArtist = collapseWhitespace(tagValue(probe, "album_artist"));
  tags.year = firstYear(tagValue(probe, "date"));

  cutAlbumFromArtist(tags, entry);
  splitActFromTitle(tags, entry);

  // Tags win only where they say something; otherwise the folder reading stays.
  if (!tags.title.empty() && !matches(Names::placeholderTitle(), tags.title)) {
    entry.title = tags.title;
  }
  if (!tags.artist.empty() && !isJunkTag(tags.artist)) entry.artist = tags.artist;
  if (!tags.album.empty() && !isJunkTag(tags.album) && !matches(Names::setOrDisc(), tags.album)) {
    std::string album = tidyAlbumName(tags.album);
    if (!album.empty()) entry.album = std::move(album);
  }
  if (!tags.albumArtist.empty() && !isJunkTag(tags.albumArtist)) {
    entry.albumArtist = tags.albumArtist;
  }
  if (!tags.year.empty()) entry.year = tags.year;
}

}  // namespace quorvel
