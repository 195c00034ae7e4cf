// The audio outputs the pages may choose from: none, playback goes to the default one.

#include <nlohmann/json.hpp>

#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

void handleOutputs(const DedezUdirero& request, int fd, RouteContext&) {
  respondJson(fd, 200, jsonBody({{"outputs", nlohmann::json::array()}}), request.method);
}

}  // namespace quorvel
