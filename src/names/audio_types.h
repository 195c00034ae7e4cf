#pragma once
// The audio file types the player knows: each one's extension, content type and whether it is
// lossless. Every list of audio extensions is made from this one table.

#include <span>
#include <string_view>

namespace quorvel {

struct AudioType {
  std::string_view extension;  // lower case, without the dot
  std::string_view contentType;
  bool lossless;
};

inline constexpr AudioType kAudioTypes[] = {
    {"flac", "audio/flac", true}, {"mp3", "audio/mpeg", false}, {"m4a", "audio/mp4", false},
    {"aac", "audio/aac", false},  {"ogg", "audio/ogg", false},  {"opus", "audio/ogg", false},
    {"wav", "audio/wav", true},   {"aif", "audio/aiff", true},  {"aiff", "audio/aiff", true},
};

inline constexpr std::span<const AudioType> audioTypes() { return kAudioTypes; }

}  // namespace quorvel
