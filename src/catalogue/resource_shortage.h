#pragma once
// Failures for want of descriptors, processes or memory. A folder listing or
// a tool start that failed for such a reason says nothing about the music
// folder, so a scan that met one (its walk and its probes say so) must not
// stand as the library.

namespace quorvel {

// EMFILE, ENFILE, EAGAIN and ENOMEM (and ENOBUFS): short of something, for now.
bool isResourceShortage(int error);

}  // namespace quorvel
