#pragma once
// What one tag probe read from a file. Produced by media's probeTags and
// consumed by the tag merge and the drop intake.

#include <functional>
#include <map>
#include <string>

namespace quorvel {

struct Probe {
  std::map<std::string, std::string> tags;  // normalised keys
  bool hasArtwork = false;
  // The tool could not read the file (it failed or timed out): the result
  // is not kept, so the file is tried again.
  bool failed = false;
  // It failed only for want of descriptors, processes or memory (the tool
  // could not start): the scan that asked is no reading of the library.
  bool shortOfResources = false;
};

// Reads the tags of the file at an absolute path; never fails.
using TagProber = std::function<Probe(const std::string& path)>;

}  // namespace quorvel
