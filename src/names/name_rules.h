#pragma once
// Track, act and album name rules built on the Names patterns.

#include <set>
#include <string>
#include <string_view>

namespace quorvel {

std::string stripTrackNumber(std::string_view text);
std::string sameActName(std::string_view text);
bool isJunkTag(std::string_view text);
std::string wikiKey(std::string_view text);

// The audio types' extensions, without the dot: a folder named like one holds a format.
const std::set<std::string>& formatFolderNames();
bool setOrFormatFolder(std::string_view name);
std::string tidyAlbumName(std::string_view text);
std::string albumFromFolder(std::string_view path);

}  // namespace quorvel
