// Names from a track's relative path: any path, valid UTF-8 or not, gives a
// reading with an album and never crashes the rules behind it.
#include <cstdint>
#include <string>

#include "catalogue/folder_reading.h"
#include "fuzz/fuzz_support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string id(reinterpret_cast<const char*>(data), size);
  const FolderReading reading = folderReading(id);
  fuzz::require(!reading.album.empty(), "a reading without an album");
  return 0;
}
