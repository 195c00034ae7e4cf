// The library gate: no request path may be approved outside the library, and
// an approved path is always in its standard form.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "names/path_text.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string root = "/srv/music";
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto confined = safeLocalPath(root, path);
  if (!confined) return 0;
  // The slash keeps a sibling such as "/srv/musical" from passing as the library, and the size
  // check refuses the bare root with a slash.
  fuzz::require(fuzz::startsWith(*confined, root + "/") && confined->size() > root.size() + 1,
                "an approved path outside the library");
  // start sits on a slash each time. For "/srv/music/a/b" it goes 10, 12, 14 and yields "a" and
  // "b"; a trailing slash would yield an empty piece.
  for (std::size_t start = root.size(); start < confined->size();) {
    const std::size_t end = std::min(confined->find('/', start + 1), confined->size());
    const std::string piece = confined->substr(start + 1, end - start - 1);
    fuzz::require(!piece.empty() && piece != "." && piece != "..",
                  "an approved path not standardised");
    start = end;
  }
  // Comparing the optionals means that a refusal of the relative path also fails here.
  fuzz::require(safeLocalPath(root, relativeToRoot(root, *confined)) == confined,
                "the relative path does not lead back to the same file");
  fuzz::require(standardizePath(*confined) == *confined,
                "standardising an approved path changes it");
  return 0;
}
