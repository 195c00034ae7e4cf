#pragma once
// What a track's path alone says: title, act, album and year from its folders and file name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct FolderReading {
  std::string title;
  std::string artist;
  std::string album;  // never empty
  std::string year;
};

// Title, act, album and year from a track's relative path alone.
FolderReading folderReading(std::string_view id);

std::string firstNonEmpty(const std::vector<std::optional<std::string>>& values);

}  // namespace quorvel
