// What a picture's first bytes say it is. A cover item's stored name is chosen by whoever wrote
// the tag, so the bytes decide both whether a file is taken as a cover and which extension its
// copy on disk gets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace APE {

enum class PictureType : std::uint8_t { kNone, kJpeg, kPng, kGif, kBmp, kWebP };

// The type the bytes begin with; kNone when they begin as none of these pictures.
PictureType DetectPictureType(const void* bytes, std::size_t size);

// "JPEG", "PNG", "GIF", "BMP", "WebP"; "" for kNone.
const char* PictureTypeName(PictureType type);

// The extension a file of the type is written with: "jpg", "png", "gif", "bmp", "webp"; "" for
// kNone.
const char16_t* PictureTypeExtension(PictureType type);

}  // namespace APE
