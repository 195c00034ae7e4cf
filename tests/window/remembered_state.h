#pragma once
// What the pages asked the window's host to remember, read back from its
// files: pages.json and the lists of tracks kept gzip-compressed beside it.
#include <zlib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.h"

namespace quorvel::test {

// The unpacked bytes of a gzip file; "" when there is none.
inline std::string gunzippedFile(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  std::string plain;
  char chunk[1 << 16];
  int got = 0;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) plain.append(chunk, got);
  gzclose(file);
  return plain;
}

// The state folder's files merged as the host reads them.
inline nlohmann::json rememberedState(const std::string& home) {
  const std::string folder = home + "/state/quorvel-player/";
  auto state = nlohmann::json::parse(readFile(folder + "pages.json"), nullptr, false);
  if (!state.is_object()) state = nlohmann::json::object();
  for (const char* key : {"queue", "playlists", "dropped"}) {
    auto list = nlohmann::json::parse(gunzippedFile(folder + "pages." + key + ".json.gz"), nullptr,
                                      false);
    if (!list.is_discarded()) state[key] = list;
  }
  return state;
}

}  // namespace quorvel::test
