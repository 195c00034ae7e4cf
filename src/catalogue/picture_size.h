#pragma once
// The size a picture declares in its header (PNG, JPEG, WebP, GIF), read
// without decoding anything: a picture that declares more pixels than a
// cover ever needs is a bomb (a small file that decodes to gigabytes) and is
// never offered as a cover.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Above this a picture is not offered as a cover.
inline constexpr std::uint64_t kMostCoverPixels = 40'000'000;

struct PictureSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Gives up to `length` bytes of the picture from `offset` (fewer at its end).
using PictureBytes = std::function<std::string(std::uint64_t offset, std::size_t length)>;

enum class PictureHeader {
  fits,     // a size was read and is within kMostCoverPixels
  refused,  // it declares more (or hides its size too deep to be found)
  unknown,  // no size to be read: another format (AVIF, say), or cut short
};

// The declared size, absent when none can be read.
std::optional<PictureSize> declaredPictureSize(const PictureBytes& bytes);
PictureHeader judgePictureHeader(const PictureBytes& bytes);
// The same over bytes in memory (an extracted picture).
PictureHeader judgePictureHeader(std::string_view picture);

}  // namespace quorvel
