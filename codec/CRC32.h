// CRC-32 (zlib's polynomial, reflected) over the PCM bytes of a frame, eight bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace APE {

// Continues a CRC accumulator without the initial and final inversion: start with 0xFFFFFFFF
// and complement the result once at the end.
std::uint32_t CRC32Update(std::uint32_t crc, const void* data, std::size_t bytes);

// The same, one byte at a time: the definition the eight-byte steps must equal.
std::uint32_t CRC32UpdateBytewise(std::uint32_t crc, const void* data, std::size_t bytes);

}  // namespace APE
