#pragma once
// Moments when the process ran short of descriptors, processes or memory.
// A folder listing or a tool start that failed for such a reason says
// nothing about the music folder, so a scan that met one must not stand as
// the library; the scan compares the count before and after.

#include <cstdint>

namespace quorvel {

// EMFILE, ENFILE, EAGAIN and ENOMEM (and ENOBUFS): short of something, for now.
bool isResourceShortage(int error);
// Counts one such failure (any thread).
void noteResourceShortage();
std::uint64_t resourceShortagesSoFar();

}  // namespace quorvel
