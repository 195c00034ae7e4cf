/*
 * Builds the JSON description of a stored drop and turns a drop identifier back into a path. The
 * description mixes three sources: the probed tags come first, the name the file was dropped under
 * fills gaps in title and artist, and the folder it came from stands in for an unusable album tag.
 * Lookup goes the other way and trusts nothing but the identifier's shape, so an identifier has to
 * match dropIdPattern before it becomes part of a path.
 */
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
#include "catalogue/tag_merge.h"
#include "catalogue/urls.h"
#include "media/tag_probe.h"
#include "names/audio_types.h"
#include "names/name_rules.h"
#include "names/names.h"
#include "names/path_text.h"
#include "names/tag_text.h"
#include "names/text.h"

namespace quorvel {
namespace {

std::string tagOf(const Probe& probe, const std::string& key) {
  const auto found = probe.tags.find(key);
  return found == probe.tags.end() ? std::string() : found->second;
}

// Junk becomes empty so that firstNonEmpty in describeDrop passes over it to the next source.
std::string usableOrEmpty(std::string text) {
  return isJunkTag(text) ? std::string() : std::move(text);
}

// A title tag of the form "act - song" on a file whose artist tag names a
// different act of two words or more gives that act and that song.
void takeActFromTitle(std::string& title, std::string& artist) {
  std::optional<ActAndSong> parts = actAndSongOf(title, artist);
  // A one-word act leaves both strings as they were, since it is weak evidence against the artist
  // tag.
  if (!parts || wordCount(parts->act) < 2) return;
  title = std::move(parts->song);
  artist = std::move(parts->act);
}

}  // namespace

nlohmann::json describeDrop(const std::string& id, const std::string& storedPath,
                            const std::string& name, const std::string& droppedFromPath,
                            const MediaTools& tools, std::chrono::milliseconds toolLimit) {
  const Probe probe = probeTags(storedPath, tools, toolLimit);

  // The extension goes first, so that neither the track number rule nor the dash split sees it.
  const std::string stem = stripTrackNumber(replaceEvery(Names::fileExtension(), name, ""));
  const Groups stemParts = captureGroups(Names::dashSplit(), stem);

  std::string title = usableOrEmpty(stripTrackNumber(tagOf(probe, "title")));
  std::string artist = usableOrEmpty(collapseWhitespace(tagOf(probe, "artist")));
  const std::string albumTag = collapseWhitespace(tagOf(probe, "album"));
  // Runs after junk tags have been emptied, so a junk artist is not what the title's act is
  // compared with.
  takeActFromTitle(title, artist);

  const bool albumTagUsable =
      !albumTag.empty() && !isJunkTag(albumTag) && !matches(Names::setOrDisc(), albumTag);
  // With no usable tags, the stem's first captured part serves as artist and its second as title.
  // The title's last resort is the whole stem; the artist has none and may stay empty.
  return {
      {"id", id},
      {"url", urls::dropMedia(id)},
      {"cover", probe.hasArtwork ? urls::dropCover(id) : std::string()},
      {"title", trim(firstNonEmpty({title, group(stemParts, 1), stem}))},
      {"artist", trim(firstNonEmpty({artist, group(stemParts, 0), std::string()}))},
      {"album", albumTagUsable ? tidyAlbumName(albumTag) : albumFromFolder(droppedFromPath)},
      {"year", firstYear(tagOf(probe, "date"))},
  };
}

Pattern dropIdPattern() {
  // \z rather than $: ICU's $ also matches before a final line terminator, so
  // an id ending in a newline would pass; the whole text must be the id.
  static const Pattern pattern = [] {
    std::string extensions;
    // Joins the extensions as alternatives, "a|b|c". They enter the pattern unescaped, so an
    // extension must hold no regular expression characters.
    for (const AudioType& type : audioTypes()) {
      if (!extensions.empty()) extensions += '|';
      extensions += type.extension;
    }
    return compilePattern("^[a-f0-9]{16}\\.(?:" + extensions + ")\\z");
  }();
  return pattern;
}

std::optional<std::string> droppedFilePath(const std::string& dropFolder,
                                           const std::optional<std::string>& id) {
  // A missing identifier and a malformed one give the same absent result. Whether the file exists
  // is not checked here.
  if (!id || !matches(dropIdPattern(), *id)) return std::nullopt;
  std::string candidate = appendPathComponent(dropFolder, *id);
  // The slash belongs to the prefix: without it, a folder "/x/drops" would also accept
  // "/x/drops2/name".
  if (candidate.rfind(dropFolder + "/", 0) != 0) return std::nullopt;
  return candidate;
}

}  // namespace quorvel
