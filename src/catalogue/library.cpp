#include "catalogue/library.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "catalogue/user_dirs.h"
#include "names/audio_types.h"
#include "names/path_text.h"
#include "names/text.h"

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

Pattern namedCoverPattern() {
  static const Pattern pattern = compilePattern("cover|front|folder|album|artwork", true);
  return pattern;
}

Pattern whitespacePattern() {
  static const Pattern pattern = compilePattern(R"(\s+)");
  return pattern;
}

Pattern yearPattern() {
  static const Pattern pattern = compilePattern(R"((\d{4}))");
  return pattern;
}

std::string configuredMusicFolder() {
  const char* configured = std::getenv("QUORVEL_SIMULATION_DIR");
  if (configured != nullptr && *configured != '\0') return standardizePath(configured);
  // The desktop's own music folder, where the desktop names one.
  return desktopMusicFolder().value_or(homeFolder() + "/Music");
}

std::string libraryRoot(const std::string& configured) {
  std::string path = configured;
  if (path.empty() || path.front() != '/') {
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    path = appendPathComponent(error ? "/" : current, path);
  }
  // Also tidies a home folder written with a trailing or doubled separator, which
  // would otherwise make every path under the root fail the confinement prefix.
  return resolveDots(path);
}

std::string collapseWhitespace(std::string_view text) {
  return trim(replaceEvery(whitespacePattern(), text, " "));
}

std::string firstYear(std::string_view text) {
  return group(captureGroups(yearPattern(), text), 0).value_or(std::string());
}

}  // namespace quorvel
