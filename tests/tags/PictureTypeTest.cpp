// Which bytes are taken as a picture: the first bytes of each format a cover may hold, the same
// bytes cut short, near misses, and files that are no picture at all (programs, texts).
#include <gtest/gtest.h>

#include <string>

#include "codec/PictureType.h"

namespace {

using APE::PictureType;

// Checks picture detection against a table of byte strings, then the name and file extension given
// for a detected type. Each table row becomes one test that passes its bytes and their exact
// length to the detector. The bitmap rows share a helper that joins a 14-byte file header to a
// four-byte little-endian header size, 18 bytes in all, so the rows built from it differ in that
// size or in where they are cut.
std::string Bitmap(char header_size) {
  return std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0", 14) + header_size + std::string(3, '\0');
}

struct PictureCase {
  const char* name;
  std::string bytes;
  PictureType type;
};

class PictureTypeTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTypeTest, DetectsTheTypeFromTheFirstBytes) {
  const PictureCase& c = GetParam();
  EXPECT_EQ(APE::DetectPictureType(c.bytes.data(), c.bytes.size()), c.type);
}

// A literal without a length ends at its first zero byte, so the Png row holds just the eight
// signature bytes; a row that needs bytes beyond a zero must pass its length, as the WebP rows do.
// WebP is decided by the sixteenth byte, so 15 bytes give kNone, and a bitmap cut to 17 bytes
// lacks the last byte of its header size.
const PictureCase kPictureCases[] = {
    {"Jpeg", "\xFF\xD8\xFF\xE0", PictureType::kJpeg},
    {"JpegShortest", "\xFF\xD8\xFF", PictureType::kJpeg},
    {"JpegCut", "\xFF\xD8", PictureType::kNone},
    {"Png", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", PictureType::kPng},
    {"PngCut", "\x89PNG\r\n\x1A", PictureType::kNone},
    {"PngLineEndsConverted", "\x89PNG\n\x1A\n\0", PictureType::kNone},
    {"Gif87", "GIF87a", PictureType::kGif},
    {"Gif89", "GIF89a\x01\x00", PictureType::kGif},
    {"GifOtherVersion", "GIF88a", PictureType::kNone},
    {"WebPLossy", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), PictureType::kWebP},
    {"WebPLossless", std::string("RIFF\x24\0\0\0WEBPVP8L", 16), PictureType::kWebP},
    {"WebPExtended", std::string("RIFF\x24\0\0\0WEBPVP8X", 16), PictureType::kWebP},
    {"WebPWithoutBitstream", std::string("RIFF\x24\0\0\0WEBPxxxx", 16), PictureType::kNone},
    {"WebPCut", std::string("RIFF\x24\0\0\0WEBPVP8", 15), PictureType::kNone},
    {"RiffWave", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), PictureType::kNone},
    {"BitmapInfoHeader", Bitmap(40), PictureType::kBmp},
    {"BitmapCoreHeader", Bitmap(12), PictureType::kBmp},
    {"BitmapV5Header", Bitmap(124), PictureType::kBmp},
    {"BitmapUnknownHeader", Bitmap(41), PictureType::kNone},
    {"BitmapCut", Bitmap(40).substr(0, 17), PictureType::kNone},
    {"TextStartingWithBM", "BMW owners' club minutes, page one", PictureType::kNone},
    {"WindowsProgram", std::string("MZ\x90\0\x03\0\0\0", 8), PictureType::kNone},
    {"ElfProgram",
     "\x7F"
     "ELF\x02\x01\x01",
     PictureType::kNone},
    {"ShellScript", "#!/bin/sh\nrm -rf ~\n", PictureType::kNone},
    {"PasswordFile", "root:$6$salt$hash:19000:0:99999:7:::\n", PictureType::kNone},
    {"Empty", "", PictureType::kNone},
};

INSTANTIATE_TEST_SUITE_P(Bytes, PictureTypeTest, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The size of 16 would be enough for the longest signature in the table, so the null pointer
// itself has to be caught.
TEST(PictureType, NullBytesAreNoPicture) { EXPECT_EQ(APE::DetectPictureType(nullptr, 16), PictureType::kNone); }

TEST(PictureType, NamesAndExtensions) {
  const struct {
    PictureType type;
    std::string name;
    std::u16string extension;
  } cases[] = {{PictureType::kJpeg, "JPEG", u"jpg"},  {PictureType::kPng, "PNG", u"png"},
               {PictureType::kGif, "GIF", u"gif"},    {PictureType::kBmp, "BMP", u"bmp"},
               {PictureType::kWebP, "WebP", u"webp"}, {PictureType::kNone, "", u""}};
  // The kNone row expects empty strings, so its trace line is empty too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(APE::PictureTypeName(c.type), c.name);
    EXPECT_EQ(APE::PictureTypeExtension(c.type), c.extension);
  }
}

}  // namespace
