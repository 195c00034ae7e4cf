#include "names/extension_sets.h"

#include "names/audio_types.h"

namespace quorvel {
namespace {

// The extensions (with their dot) of the audio types chosen.
template <typename Choice>
const std::set<std::string>* extensionsOf(Choice chosen) {
  auto* extensions = new std::set<std::string>;
  for (const AudioType& type : audioTypes()) {
    if (chosen(type)) extensions->insert("." + std::string(type.extension));
  }
  return extensions;
}

}  // namespace

// Shared constants are never destroyed: worker threads may still read them
// while the process exits.
const std::set<std::string>& audioExtensions() {
  static const auto* extensions = extensionsOf([](const AudioType&) { return true; });
  return *extensions;
}

const std::set<std::string>& imageExtensions() {
  static const auto* extensions =
      new std::set<std::string>{".png", ".jpg", ".jpeg", ".webp", ".gif", ".avif"};
  return *extensions;
}

const std::set<std::string>& losslessExtensions() {
  static const auto* extensions = extensionsOf([](const AudioType& type) { return type.lossless; });
  return *extensions;
}

}  // namespace quorvel
