#pragma once
// Dropped tracks: describing a stored drop and finding it again (storing one: drop_storage.h).

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "names/pattern.h"

#include "base/limits.h"
#include "media/tool_runner.h"

namespace quorvel {

// The answer's seven keys for a stored drop: its links, and the title, artist,
// album and year read from its tags (the probe stopped after `toolLimit`),
// its file name and the folder it came from.
[[nodiscard]] nlohmann::json describeDrop(const std::string& id, const std::string& storedPath,
                                          const std::string& name,
                                          const std::string& droppedFromPath,
                                          const MediaTools& tools,
                                          std::chrono::milliseconds toolLimit = Limits{}.toolRun);
// The stored file's path for a valid identifier, or absent.
[[nodiscard]] std::optional<std::string> droppedFilePath(const std::string& dropFolder,
                                                         const std::optional<std::string>& id);

// A stored drop's name: 16 lower-case hexadecimal digits and an audio extension.
Pattern dropIdPattern();

}  // namespace quorvel
