#pragma once

#include "catalogue/library.h"
#include "catalogue/probe.h"

namespace quorvel {

void applyEmbeddedTags(CatalogueEntry& entry, const Probe& probe);

}  // namespace quorvel
