#pragma once
// The folders the server works in, made once by the launch sequence and passed down.

#include <string>

namespace quorvel {

struct Paths {
  std::string musicFolder;    // the library root: absolute, no trailing separator
  std::string pagesFolder;    // the built player pages
  std::string supportFolder;  // the player's own files (the track-list cache file goes here)
  std::string dropFolder;     // where dropped tracks are stored
  // Where the library store is kept between launches; empty: in memory only.
  std::string cacheFolder = {};
};

}  // namespace quorvel
