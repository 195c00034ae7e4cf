#pragma once
// Dropped tracks: storing the bytes by their content, describing a stored drop, finding it again.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "names/pattern.h"

namespace quorvel {

// A drop stored under its identifier, or the errno of why it was not.
struct StoredDrop {
  std::string id;  // empty when not stored
  int error = 0;
};

// Stores the bytes under dropFolder as <first 16 hex digits of their SHA-1><extension>,
// durably and never replacing a stored file; nothing is left behind on a failure.
[[nodiscard]] StoredDrop storeDrop(std::string_view bytes, const std::string& dropFolder,
                                   const std::string& extension);
// The answer's seven keys for a stored drop: its links, and the title, artist,
// album and year read from its tags, its file name and the folder it came from.
[[nodiscard]] nlohmann::json describeDrop(const std::string& id, const std::string& storedPath,
                                          const std::string& name,
                                          const std::string& droppedFromPath);
// The stored file's path for a valid identifier, or absent.
[[nodiscard]] std::optional<std::string> droppedFilePath(const std::string& dropFolder,
                                                         const std::optional<std::string>& id);

// A stored drop's name: 16 lower-case hexadecimal digits and an audio extension.
Pattern dropIdPattern();

}  // namespace quorvel
