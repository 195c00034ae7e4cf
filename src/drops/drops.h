#pragma once
// Dropped tracks: intake, storage by content, and lookup.

#include <optional>
#include <string>

#include "http/request.h"
#include "names/pattern.h"

namespace quorvel {

// /api/simulation/drop: stores the body under dropDirectory and describes it.
void receiveDrop(const DedezUdirero& request, int fd, const std::string& dropDirectory);
// The stored file's path for a valid identifier, or absent.
std::optional<std::string> droppedFilePath(const std::string& dropDirectory,
                                           const std::optional<std::string>& id);

// A stored drop's name: 16 lower-case hexadecimal digits and an audio extension.
Pattern dropIdPattern();

}  // namespace quorvel
