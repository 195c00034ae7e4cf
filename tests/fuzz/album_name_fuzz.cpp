// The album and name rules on arbitrary text. Tidying is applied to its own
// result by the catalogue (a folder name, then a tag), so it must terminate
// and keep valid text valid.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "names/name_rules.h"
#include "names/text.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool valid = isValidUtf8(text);
  const std::string tidied = tidyAlbumName(text);
  const std::string results[] = {tidied,
                                 tidyAlbumName(tidied),
                                 albumFromFolder(text),
                                 stripTrackNumber(text),
                                 sameActName(text),
                                 wikiKey(text)};
  if (valid) {
    for (const auto& result : results)
      fuzz::require(isValidUtf8(result), "a rule made invalid UTF-8");
  }
  isJunkTag(text);
  setOrFormatFolder(text);
  return 0;
}
