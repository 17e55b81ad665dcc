#include "codec/PictureType.h"

#include <cstring>

namespace APE {

namespace {

bool Has(const unsigned char* bytes, std::size_t size, std::size_t at, const char* magic, std::size_t length) {
  return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// "BM" alone starts many texts: the information header that follows it must have one of the
// sizes bitmaps are written with (core, OS/2 2.x short and long, info, v2, v3, v4, v5).
bool IsBitmap(const unsigned char* bytes, std::size_t size) {
  if (!Has(bytes, size, 0, "BM", 2) || size < 18) return false;
  switch (Le32(bytes + 14)) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

// A RIFF WEBP file whose first chunk is one of the three WebP bitstream forms.
bool IsWebP(const unsigned char* bytes, std::size_t size) {
  return Has(bytes, size, 0, "RIFF", 4) && Has(bytes, size, 8, "WEBP", 4) &&
         (Has(bytes, size, 12, "VP8 ", 4) || Has(bytes, size, 12, "VP8L", 4) || Has(bytes, size, 12, "VP8X", 4));
}

}  // namespace

PictureType DetectPictureType(const void* data, std::size_t size) {
  if (!data) return PictureType::kNone;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (Has(bytes, size, 0, "\xFF\xD8\xFF", 3)) return PictureType::kJpeg;
  if (Has(bytes, size, 0, "\x89PNG\r\n\x1A\n", 8)) return PictureType::kPng;
  if (Has(bytes, size, 0, "GIF87a", 6) || Has(bytes, size, 0, "GIF89a", 6)) return PictureType::kGif;
  if (IsWebP(bytes, size)) return PictureType::kWebP;
  if (IsBitmap(bytes, size)) return PictureType::kBmp;
  return PictureType::kNone;
}

const char* PictureTypeName(PictureType type) {
  switch (type) {
    case PictureType::kJpeg:
      return "JPEG";
    case PictureType::kPng:
      return "PNG";
    case PictureType::kGif:
      return "GIF";
    case PictureType::kBmp:
      return "BMP";
    case PictureType::kWebP:
      return "WebP";
    case PictureType::kNone:
      break;
  }
  return "";
}

const char16_t* PictureTypeExtension(PictureType type) {
  switch (type) {
    case PictureType::kJpeg:
      return u"jpg";
    case PictureType::kPng:
      return u"png";
    case PictureType::kGif:
      return u"gif";
    case PictureType::kBmp:
      return u"bmp";
    case PictureType::kWebP:
      return u"webp";
    case PictureType::kNone:
      break;
  }
  return u"";
}

}  // namespace APE
