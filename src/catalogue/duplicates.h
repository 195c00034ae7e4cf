#pragma once
// Of the same track in a lossless and a compressed file, only the lossless one stays.

#include <vector>

#include "catalogue/track_record.h"

namespace quorvel {

void dropCompressedDuplicates(std::vector<CatalogueEntry>& entries);

}  // namespace quorvel
