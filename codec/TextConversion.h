// The codec's own text conversions between UTF-16, the system ANSI code page and UTF-8.
// UTF-8 follows the toolkit's rule (VXUtf8.h): surrogate pairs as four-byte sequences, lone
// surrogates in three bytes as older tags hold them, invalid bytes as Latin-1; a sequence cut
// short by the end of the text ends it. Each result is a new zero-terminated array.
#pragma once

#include <cstddef>
#include <memory>

namespace APE {

std::size_t TextLength(const char16_t* text);

// 2 * length + 1 bytes, zero-filled; a null text gives an empty result.
std::unique_ptr<char[]> ConvertUTF16ToANSI(const char16_t* text);
// length + 1 units, zero-filled; a null text gives an empty result.
std::unique_ptr<char16_t[]> ConvertANSIToUTF16(const char* text);
std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const unsigned char* text);
std::unique_ptr<unsigned char[]> ConvertUTF16ToUTF8(const char16_t* text);
std::unique_ptr<unsigned char[]> ConvertANSIToUTF8(const char* text);

// Decodes exactly `length` bytes (stopping early at a zero byte), for values that carry
// no terminator of their own.
std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const unsigned char* text, std::size_t length);

}  // namespace APE
