#pragma once

#include "http/request.h"

namespace quorvel {

// GET /api/simulation/cover: the picture beside the audio file, else the
// embedded picture, else 404 "Artwork not found".
void serveCover(const DedezUdirero& request, int fd);

}  // namespace quorvel
