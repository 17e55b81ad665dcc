// UTF-8 <-> UTF-16 for file names, arguments and the terminal. Surrogate pairs are joined.
// Bytes that are not UTF-8 (a file name in Latin-1 or Shift-JIS, as POSIX systems allow) are
// carried through UTF-16 as the lone surrogates U+DC80 to U+DCFF (byte 0x80 + n as U+DC80 + n)
// and turn back into the same bytes, so that every byte string survives the round trip and
// reaches the system call as it was given.
#pragma once

#include <cstddef>
#include <string>

namespace vxplat {

std::string WideToUtf8(const char16_t* text);
std::u16string Utf8ToWide(const std::string& text);

// Length of the well-formed UTF-8 sequence at text[0] (1 to 4; an ASCII byte is 1), or 0 when
// the bytes there are not one (a stray or missing continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, or cut off by the end).
std::size_t Utf8SequenceLength(const char* text, std::size_t available);
// Whether every byte belongs to a well-formed UTF-8 sequence.
bool IsValidUtf8(const std::string& text);

}  // namespace vxplat
