// Where a page request is answered from inside the folder of built pages.

#include "server/radio_server.h"

namespace quorvel {

std::optional<std::string> RadioServer::builtFilePath(const std::string& path) const {
  // A second decoding pass, so an escaped escape ("%252e") is checked decoded.
  const std::string decoded = percentDecode(path).value_or(path);
  std::string file = distDirectory_;
  for (const std::string_view piece : splitDroppingEmpty(decoded, '/')) {
    if (piece == "." || piece == "..") return std::nullopt;
    file += "/";
    file += piece;
  }
  if (!file.starts_with(distDirectory_)) return std::nullopt;
  return file;
}

}  // namespace quorvel
