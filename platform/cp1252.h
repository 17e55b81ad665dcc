// Windows-1252 tables shared by the POSIX backend and its tests.
#pragma once

#include <cstdint>

namespace vxplat::cp1252 {

// Unicode unit for each byte 0x80-0x9F; 0x00-0x7F and 0xA0-0xFF map to themselves.
extern const char16_t kHighControls[32];

char16_t ByteToUnit(unsigned char byte);
// Returns the byte for a unit, or -1 when the code page has none.
int UnitToByte(char16_t unit);

}  // namespace vxplat::cp1252
