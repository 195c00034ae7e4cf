/*
 * Builds the leading bytes of PNG, GIF, WebP and JPEG files by hand and checks how
 * judgePictureHeader sorts them into fits, refused or unknown. Two byte-order helpers write the
 * numbers, the format builders lay them out, and a parameterised test runs over a table of named
 * cases. The pictures are headers and filler, so an enormous declared size costs little memory.
 */
#include "catalogue/picture_size.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

std::string bigEndian(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = count - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

std::string littleEndian(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

// The size starts at byte 16, after the signature (8), the chunk length (4) and IHDR (4). The
// explicit length 5 keeps the zero bytes, at which a plain C string would end.
std::string png(std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(width, 4) +
         bigEndian(height, 4) + std::string("\x08\x06\x00\x00\x00", 5) + "crc!";
}

std::string gif(std::uint32_t width, std::uint32_t height) {
  return "GIF89a" + littleEndian(width, 2) + littleEndian(height, 2) + std::string(3, '\0');
}

// The outer size counts what follows it: WEBP, the chunk name and the chunk length, 4 bytes each,
// and then the data. A chunk name has four characters, hence the space in "VP8 ".
std::string riff(const std::string& chunk, const std::string& data) {
  return "RIFF" + littleEndian(static_cast<std::uint32_t>(12 + data.size()), 4) + "WEBP" + chunk +
         littleEndian(static_cast<std::uint32_t>(data.size()), 4) + data;
}

std::string webpLossy(std::uint32_t width, std::uint32_t height) {
  return riff("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2a", 6) + littleEndian(width, 2) +
                          littleEndian(height, 2) + std::string(8, '\0'));
}

std::string webpLossless(std::uint32_t width, std::uint32_t height) {
  // Both sizes are stored less one in 14 bits each, width lowest: 1000 by 800 gives 999 + 799 *
  // 16384 = 13091815.
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
  return riff("VP8L", "\x2f" + littleEndian(bits, 4) + std::string(8, '\0'));
}

std::string webpExtended(std::uint32_t width, std::uint32_t height) {
  return riff("VP8X", std::string(4, '\0') + littleEndian(width - 1, 3) +
                          littleEndian(height - 1, 3) + std::string(8, '\0'));
}

// The length counts its own two bytes, so 30 bytes of data give 32, and data may not exceed 65533
// bytes.
std::string segment(unsigned char marker, const std::string& data) {
  return std::string{'\xff', static_cast<char>(marker)} +
         bigEndian(static_cast<std::uint32_t>(data.size() + 2), 2) + data;
}

// EXIF and a colour profile before the frame header, as cameras write them.
std::string jpeg(std::uint32_t width, std::uint32_t height, unsigned char frame = 0xc0) {
  // The 0xc4 segment holds Huffman tables although its marker lies among those of the frame
  // headers, so no size may be taken from it. The 0xff before it is a fill byte, which JPEG
  // allows. A frame header has the height before the width.
  return std::string("\xff\xd8", 2) + segment(0xe0, "JFIF" + std::string(10, '\0')) +
         segment(0xe1, "Exif" + std::string(60000, 'x')) + segment(0xe2, std::string(3000, 'p')) +
         "\xff" + segment(0xc4, std::string(30, 'h')) +
         segment(frame, "\x08" + bigEndian(height, 2) + bigEndian(width, 2) + "\x03") +
         segment(0xda, "scan") + "data";
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  PictureHeader judged;
};

// GoogleTest calls this to print a parameter, which keeps raw picture bytes out of the test
// output.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class PictureHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PictureHeaders, AreJudgedByTheSizeTheyDeclare) {
  EXPECT_EQ(judgePictureHeader(GetParam().bytes), GetParam().judged);
}

// The limit lies between 8000 * 5000 = 40000000 pixels, which fits, and 8001 * 5000 = 40005000.
// The PNG cut at 18 bytes keeps two bytes of its width; the JPEG cut at 60000 ends inside the Exif
// segment, which runs to byte 60028.
INSTANTIATE_TEST_SUITE_P(
    Formats, PictureHeaders,
    ::testing::Values(
        HeaderCase{"png", png(3000, 3000), PictureHeader::fits},
        HeaderCase{"png bomb", png(16000, 16000), PictureHeader::refused},
        HeaderCase{"png at the limit", png(8000, 5000), PictureHeader::fits},
        HeaderCase{"png just past it", png(8001, 5000), PictureHeader::refused},
        HeaderCase{"png long and thin", png(1, 4'000'000'000u), PictureHeader::refused},
        HeaderCase{"gif", gif(640, 480), PictureHeader::fits},
        HeaderCase{"gif bomb", gif(65535, 65535), PictureHeader::refused},
        HeaderCase{"webp lossy", webpLossy(1200, 1200), PictureHeader::fits},
        HeaderCase{"webp lossy bomb", webpLossy(16383, 16383), PictureHeader::refused},
        HeaderCase{"webp lossless", webpLossless(1000, 800), PictureHeader::fits},
        HeaderCase{"webp lossless bomb", webpLossless(16000, 16000), PictureHeader::refused},
        HeaderCase{"webp extended", webpExtended(2000, 2000), PictureHeader::fits},
        HeaderCase{"webp extended bomb", webpExtended(100000, 100000), PictureHeader::refused},
        HeaderCase{"jpeg after its segments", jpeg(3000, 3000), PictureHeader::fits},
        HeaderCase{"progressive jpeg bomb", jpeg(20000, 20000, 0xc2), PictureHeader::refused},
        HeaderCase{"jpeg with junk before its frame header",
                   std::string("\xff\xd8junk\xff\xff", 8) + jpeg(20000, 20000).substr(2),
                   PictureHeader::refused},
        HeaderCase{"jpeg frame header past a megabyte of segments",
                   std::string("\xff\xd8", 2) + [] {
                     // Twenty segments of 65004 bytes put the frame header 1300080 bytes further
                     // in.
                     std::string many;
                     for (int i = 0; i < 20; ++i) many += segment(0xe1, std::string(65000, 'x'));
                     return many;
                   }() + jpeg(20000, 20000).substr(2),
                   PictureHeader::refused},
        HeaderCase{"jpeg cut before its frame header", jpeg(100, 100).substr(0, 60000),
                   PictureHeader::unknown},
        HeaderCase{"png cut before its size", png(100, 100).substr(0, 18), PictureHeader::unknown},
        HeaderCase{"another format", std::string("\0\0\0\x1c" "ftypavif", 12),
                   PictureHeader::unknown},
        HeaderCase{"empty", "", PictureHeader::unknown}));

}  // namespace
}  // namespace quorvel
