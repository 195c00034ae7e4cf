#pragma once

#include "http/request.h"

namespace quorvel {

// /api/radio-wiki/search: validates the request and gives the fixed answer.
void answerResearch(const DedezUdirero& request, int fd);

}  // namespace quorvel
