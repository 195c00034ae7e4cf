#pragma once
// The pages' remembered state as the host reads it back: each field the
// pages keep is checked for its type (its settings, queue and place in it,
// dropped tracks, playlists, view and the whole-library choice), and one of
// the wrong type is dropped alone, with a warning, so that one bad value
// cannot keep the pages from starting. Keys not known here are kept as they are.

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel {

// `state` is an object; `source` names it in the warnings.
nlohmann::json checkedPagesState(nlohmann::json state, const std::string& source);

}  // namespace quorvel
