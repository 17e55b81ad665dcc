// The one UTF-8 rule of the toolkit and the codec: characters outside the 16-bit plane are a
// surrogate pair in UTF-16 and one four-byte sequence in UTF-8; a surrogate coded on its own in
// three bytes (as older writers of APE tags did) still reads as that unit; every byte that does
// not start a valid sequence (a continuation byte, the leads C0, C1 and F5 to FF, an overlong
// form, a form beyond U+10FFFF) reads as the Latin-1 character of the same value.
#pragma once

#include <cstddef>

struct VXUtf8Sequence {
  int bytes;  // bytes used: 1 to 4
  int units;  // units produced: 1 or 2
  char16_t unit[2];
  bool truncated;  // a valid start that the end of the bytes cut short (read as Latin-1)
};

// Decodes the sequence at the start of `bytes` (`available` >= 1).
VXUtf8Sequence VXDecodeUtf8(const unsigned char* bytes, std::size_t available);

// Bytes the units take in UTF-8 (count units, which need not be terminated).
std::size_t VXUtf8Length(const char16_t* units, std::size_t count);
// Writes the units as UTF-8 (VXUtf8Length bytes, no terminator); returns the bytes written.
std::size_t VXEncodeUtf8(const char16_t* units, std::size_t count, unsigned char* out);
