#include "drops/drops.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "catalogue/folder_reading.h"
#include "catalogue/library.h"
#include "catalogue/urls.h"
#include "media/tag_probe.h"
#include "names/name_rules.h"
#include "names/names.h"
#include "names/text.h"

namespace quorvel {
namespace {

std::string tagOf(const Probe& probe, const std::string& key) {
  const auto found = probe.tags.find(key);
  return found == probe.tags.end() ? std::string() : found->second;
}

std::string usableOrEmpty(std::string text) {
  return isJunkTag(text) ? std::string() : std::move(text);
}

bool hasTwoWords(std::string_view text) {
  // Collapsed and trimmed, any space left stands between two non-empty words.
  return collapseWhitespace(text).find(' ') != std::string::npos;
}

// A title tag of the form "act - song" on a file whose artist tag names a
// different act gives that act and that song.
void takeActFromTitle(std::string& title, std::string& artist) {
  const Groups parts = captureGroups(Names::dashSplit(), title);
  if (!parts) return;
  const std::string left = trim(group(parts, 0).value_or(""));
  const std::string right = trim(group(parts, 1).value_or(""));
  const std::string leftKey = wikiKey(left);
  const std::string artistKey = wikiKey(artist);
  if (!hasTwoWords(left) || leftKey.empty() || artistKey.empty() ||
      leftKey.find(artistKey) != std::string::npos ||
      artistKey.find(leftKey) != std::string::npos || utf16Length(right) < 3) {
    return;
  }
  title = right;
  artist = left;
}

}  // namespace

nlohmann::json describeDrop(const std::string& id, const std::string& storedPath,
                            const std::string& name, const std::string& droppedFromPath) {
  const Probe probe = probeTags(storedPath);

  const std::string stem = stripTrackNumber(replaceEvery(Names::fileExtension(), name, ""));
  const Groups stemParts = captureGroups(Names::dashSplit(), stem);

  std::string title = usableOrEmpty(stripTrackNumber(tagOf(probe, "title")));
  std::string artist = usableOrEmpty(collapseWhitespace(tagOf(probe, "artist")));
  const std::string albumTag = collapseWhitespace(tagOf(probe, "album"));
  takeActFromTitle(title, artist);

  const bool albumTagUsable =
      !albumTag.empty() && !isJunkTag(albumTag) && !matches(Names::setOrDisc(), albumTag);
  return {
      {"id", id},
      {"url", urls::dropMedia(id)},
      {"cover", probe.hasArtwork ? urls::dropCover(id) : std::string()},
      {"title", trim(firstNonEmpty({title, group(stemParts, 1), stem}))},
      {"artist", trim(firstNonEmpty({artist, group(stemParts, 0), std::string()}))},
      {"album", albumTagUsable ? tidyAlbumName(albumTag)
                               : albumFromFolder(droppedFromPath)},
      {"year", firstYear(tagOf(probe, "date"))},
  };
}

Pattern dropIdPattern() {
  // \z rather than $: ICU's $ also matches before a final line terminator, so
  // an id ending in a newline would pass; the whole text must be the id.
  static const Pattern pattern =
      compilePattern("^[a-f0-9]{16}\\.(?:flac|mp3|m4a|aac|ogg|opus|wav|aif|aiff)\\z");
  return pattern;
}

std::optional<std::string> droppedFilePath(const std::string& dropFolder,
                                           const std::optional<std::string>& id) {
  if (!id || !matches(dropIdPattern(), *id)) return std::nullopt;
  std::string candidate = appendPathComponent(dropFolder, *id);
  if (candidate.rfind(dropFolder + "/", 0) != 0) return std::nullopt;
  return candidate;
}

}  // namespace quorvel
