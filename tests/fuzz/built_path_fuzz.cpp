// The built page lookup: no request path may lead outside the page folder.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "server/handlers/handlers.h"

using namespace quorvel;

namespace {

constexpr const char* kPages = "/opt/pages";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto file = builtFilePath(kPages, path);
  if (!file) return 0;
  fuzz::require(*file == kPages || fuzz::startsWith(*file, std::string(kPages) + "/"),
                "a page path outside the page folder");
  // No component may climb or stand still.
  const std::string rest = file->substr(std::string(kPages).size());
  for (std::size_t start = 0; start < rest.size();) {
    const std::size_t end = std::min(rest.find('/', start + 1), rest.size());
    const std::string piece = rest.substr(start + 1, end - start - 1);
    fuzz::require(!piece.empty() && piece != ".." && piece != ".",
                  "an empty or dot component in a page path");
    start = end;
  }
  return 0;
}
