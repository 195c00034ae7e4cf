#include "names/name_rules.h"

#include <vector>

#include "names/audio_types.h"
#include "names/names.h"
#include "names/pattern.h"
#include "names/text.h"

namespace quorvel {

std::string stripTrackNumber(std::string_view text) {
  const std::string withoutNumber = replaceEvery(Names::trackNumberPrefix(), text, "");
  return trim(replaceEvery(Names::separators(), withoutNumber, " "));
}

std::string sameActName(std::string_view text) {
  return lowerCase(replaceEvery(Names::pathSeparators(), text, ""));
}

bool isJunkTag(std::string_view text) { return matches(Names::junkTag(), text); }

std::string wikiKey(std::string_view text) {
  return trim(replaceEvery(Names::lettersAndNumbers(), lowerCase(text), " "));
}

// Shared constants are never destroyed: worker threads may still read them
// while the process exits.
const std::set<std::string>& formatFolderNames() {
  static const auto* names = [] {
    auto* extensions = new std::set<std::string>;
    for (const AudioType& type : audioTypes()) extensions->emplace(type.extension);
    return extensions;
  }();
  return *names;
}

bool setOrFormatFolder(std::string_view name) {
  return matches(Names::setOrDisc(), name) || formatFolderNames().contains(lowerCase(name));
}

std::string tidyAlbumName(std::string_view text) {
  std::string album = trim(text);
  // The leading-year alternative is anchored at the start, so a second leading
  // year only surfaces after the first is gone. Each changing pass shortens the
  // text, so this ends.
  for (;;) {
    std::string next = replaceEvery(Names::albumJunk(), album, "");
    if (next == album) break;
    album = std::move(next);
  }
  album = replaceEvery(Names::repeatedSpaces(), album, " ");
  return trim(replaceEvery(Names::edgeDashes(), album, ""));
}

std::string albumFromFolder(std::string_view path) {
  std::vector<std::string_view> pieces = pathComponents(path);
  if (pieces.size() < 2) return {};  // no folder holds the file
  pieces.pop_back();                 // the file name
  std::size_t index = pieces.size() - 1;
  while (index > 0 && setOrFormatFolder(pieces[index])) --index;
  return tidyAlbumName(stripTrackNumber(pieces[index]));
}

}  // namespace quorvel
