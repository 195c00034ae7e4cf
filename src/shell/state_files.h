#pragma once
// Reading and writing the small files the window keeps its state in
// (window.ini, pages.json). Only a regular file is read: no link is
// followed, a FIFO or device never blocks the launch, and a file larger than
// any state is not taken. Such a file, or one that cannot be read as the
// state, is set aside beside it (NAME.damaged-TIME) with a warning, so that
// nothing of it is lost when the state is next written.

#include <optional>
#include <string>

#include "base/failure.h"

namespace quorvel {

// Far above what any state grows to (a queue of thousands of tracks).
inline constexpr std::size_t kLargestStateFile = 8u << 20;

// The file's bytes; absent when there is none, or it was set aside.
std::optional<std::string> readStateFile(const std::string& path);

// Renames the file to PATH.damaged-YYYYMMDDTHHMMSSZ and says why in the log.
void setAsideDamaged(const std::string& path, const std::string& why);

// Replaces the file in one step: a reader (or a crash) sees the old content
// or the new, never a part. Its folders are made as needed. The failure is
// the step that failed; the caller says it.
Result<void> writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace quorvel
