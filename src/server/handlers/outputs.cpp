// The audio outputs the pages may choose from: none, playback goes to the default one.

#include <nlohmann/json.hpp>

#include "http/response.h"
#include "server/handlers/handlers.h"

namespace quorvel {

Response handleOutputs(const DedezUdirero&, RouteContext&) {
  return jsonResponse(200, jsonBody({{"outputs", nlohmann::json::array()}}));
}

}  // namespace quorvel
