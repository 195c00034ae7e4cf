#include "catalogue/picture_size.h"

#include <algorithm>

namespace quorvel {
namespace {

// JPEG segments come before the frame header (EXIF, colour profiles,
// thumbnails); past this much a frame header is not looked for.
constexpr std::uint64_t kJpegSearchLimit = 1u << 20;

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint64_t littleEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

enum class Format { png, gif, webp, jpeg, other };

Format formatOf(std::string_view head) {
  if (startsWith(head, "\x89PNG\r\n\x1a\n")) return Format::png;
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return Format::gif;
  if (startsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") return Format::webp;
  if (startsWith(head, "\xff\xd8")) return Format::jpeg;
  return Format::other;
}

std::optional<PictureSize> pngSize(std::string_view head) {
  if (head.size() < 24 || head.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureSize{bigEndian(head, 16, 4), bigEndian(head, 20, 4)};
}

std::optional<PictureSize> gifSize(std::string_view head) {
  if (head.size() < 10) return std::nullopt;
  return PictureSize{littleEndian(head, 6, 2), littleEndian(head, 8, 2)};
}

// The first chunk says which kind: lossy (VP8), lossless (VP8L) or extended (VP8X).
std::optional<PictureSize> webpSize(std::string_view head) {
  if (head.size() < 30) return std::nullopt;
  const std::string_view chunk = head.substr(12, 4);
  if (chunk == "VP8 " && head.substr(23, 3) == "\x9d\x01\x2a") {
    return PictureSize{littleEndian(head, 26, 2) & 0x3fff, littleEndian(head, 28, 2) & 0x3fff};
  }
  if (chunk == "VP8L" && static_cast<unsigned char>(head[20]) == 0x2f) {
    const std::uint64_t bits = littleEndian(head, 21, 4);
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8X") {
    return PictureSize{littleEndian(head, 24, 3) + 1, littleEndian(head, 27, 3) + 1};
  }
  return std::nullopt;
}

bool isFrameHeader(unsigned char marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the segments up to the first frame header (SOFn), which holds the
// height and width; only the few bytes of each segment's start are read.
// Bytes where a marker should be are skipped up to the next marker, as
// decoders do. `searchedTooFar` when the limit passed first.
std::optional<PictureSize> jpegSize(const PictureBytes& bytes, bool& searchedTooFar) {
  std::uint64_t at = 2;
  while (at < kJpegSearchLimit) {
    const std::string marker = bytes(at, 9);
    if (marker.size() < 2) return std::nullopt;
    if (static_cast<unsigned char>(marker[0]) != 0xff) {
      const std::string stretch = bytes(at, 4096);
      const std::size_t next = stretch.find('\xff');
      if (stretch.empty()) return std::nullopt;
      at += next == std::string::npos ? stretch.size() : next;
      continue;
    }
    const auto kind = static_cast<unsigned char>(marker[1]);
    if (kind == 0xff) {  // a fill byte before the marker
      ++at;
      continue;
    }
    // Markers that stand alone, without a length.
    if (kind == 0x00 || kind == 0x01 || (kind >= 0xd0 && kind <= 0xd8)) {
      at += 2;
      continue;
    }
    // Image data or the end before any frame header: nothing a decoder can draw.
    if (kind == 0xda || kind == 0xd9) return std::nullopt;
    if (marker.size() < 4) return std::nullopt;
    if (isFrameHeader(kind)) {
      if (marker.size() < 9) return std::nullopt;
      return PictureSize{bigEndian(marker, 7, 2), bigEndian(marker, 5, 2)};
    }
    at += 2 + std::max<std::uint64_t>(2, bigEndian(marker, 2, 2));
  }
  searchedTooFar = true;
  return std::nullopt;
}

std::optional<PictureSize> sizeIn(const PictureBytes& bytes, bool& searchedTooFar) {
  const std::string head = bytes(0, 32);
  switch (formatOf(head)) {
    case Format::png:
      return pngSize(head);
    case Format::gif:
      return gifSize(head);
    case Format::webp:
      return webpSize(head);
    case Format::jpeg:
      return jpegSize(bytes, searchedTooFar);
    case Format::other:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> declaredPictureSize(const PictureBytes& bytes) {
  bool searchedTooFar = false;
  return sizeIn(bytes, searchedTooFar);
}

PictureHeader judgePictureHeader(const PictureBytes& bytes) {
  bool searchedTooFar = false;
  const std::optional<PictureSize> size = sizeIn(bytes, searchedTooFar);
  // A JPEG whose frame header lies past a megabyte of other segments may
  // declare anything: no cover is made that way.
  if (searchedTooFar) return PictureHeader::refused;
  // Cut short, or not a format read here: a decoder has no size to go by either.
  if (!size) return PictureHeader::unknown;
  // Both are below 2^32, so the product cannot overflow.
  return size->width * size->height > kMostCoverPixels ? PictureHeader::refused
                                                       : PictureHeader::fits;
}

PictureHeader judgePictureHeader(std::string_view picture) {
  return judgePictureHeader([picture](std::uint64_t offset, std::size_t length) {
    if (offset >= picture.size()) return std::string();
    return std::string(picture.substr(static_cast<std::size_t>(offset), length));
  });
}

}  // namespace quorvel
