#pragma once
// The file extensions the player knows, as sets to look a name's extension up in.

#include <set>
#include <string>

namespace quorvel {

// Lower-case members with their leading dot (as extensionOf gives them).
// The audio ones are those of audioTypes(); lossless, those of its lossless types.
const std::set<std::string>& audioExtensions();
const std::set<std::string>& imageExtensions();
const std::set<std::string>& losslessExtensions();

}  // namespace quorvel
