#pragma once
// The files on this machine behind the server's addresses the pages report
// for a track (its media and cover addresses), so that the desktop's media
// controls get file:// URLs that outlive the player's server.

#include <optional>
#include <string>

#include "media/tool_runner.h"
#include "server/paths.h"

namespace quorvel {

// The file an address of the server names: a library file
// (/api/simulation/media?path=), a stored drop (/api/simulation/drop-media?id=);
// absent for anything else, or a path that leaves its folder.
std::optional<std::string> fileOfAddress(const Paths& paths, const std::string& address);

// Where a cover address leads: a picture file to show as it is, or an audio
// file whose embedded picture is the cover.
struct CoverSource {
  std::string file;
  bool embedded = false;
};
std::optional<CoverSource> coverSourceOf(const Paths& paths, const std::string& address);

// The embedded picture of `audioFile`, kept once in `artFolder` (named by the
// file's path, size and modification time): its path, or absent when the
// file has none. Runs the tools' ffmpeg the first time: call it off the main loop.
std::optional<std::string> keptEmbeddedPicture(const std::string& artFolder,
                                               const std::string& audioFile,
                                               const MediaTools& tools);
// The kept picture of `audioFile` when it was written before, without
// running anything.
std::optional<std::string> alreadyKeptPicture(const std::string& artFolder,
                                              const std::string& audioFile);

std::string fileUrl(const std::string& path);

}  // namespace quorvel
