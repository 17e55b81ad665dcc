// CRC-32 (zlib's polynomial, reflected) over the PCM bytes of a frame: 64 bytes per step by
// carry-less multiplication where the processor has it, else eight bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace APE {

// Continues a CRC accumulator without the initial and final inversion: start with 0xFFFFFFFF
// and complement the result once at the end. The current tier's form (DecoderDsp.h).
std::uint32_t CRC32Update(std::uint32_t crc, const void* data, std::size_t bytes);

// The same, one byte at a time: the definition every faster path must equal.
std::uint32_t CRC32UpdateBytewise(std::uint32_t crc, const void* data, std::size_t bytes);

// The portable eight-byte steps (what CRC32Update does without carry-less multiplication).
std::uint32_t CRC32UpdateSliced(std::uint32_t crc, const void* data, std::size_t bytes);

// The carry-less multiply path, or null when this build has none for its processor family;
// whether the processor runs it is vxplat::kCpuPclmul (the dispatch table's SSE2 tier checks).
using CRC32Function = std::uint32_t (*)(std::uint32_t crc, const void* data, std::size_t bytes);
CRC32Function CRC32UpdateClmul();

}  // namespace APE
