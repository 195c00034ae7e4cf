#pragma once

#include <vector>

#include "catalogue/library.h"

namespace quorvel {

void dropCompressedDuplicates(std::vector<CatalogueEntry>& entries);

}  // namespace quorvel
