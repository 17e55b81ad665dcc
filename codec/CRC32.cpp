#include "codec/CRC32.h"

#include "codec/ByteOrder.h"
#include "codec/DecoderDsp.h"

namespace APE {
namespace {

// Table t[k][b]: the CRC of byte b followed by k zero bytes; built once when the library
// loads and only read afterwards.
struct CRCTables {
  std::uint32_t t[8][256];
  CRCTables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = b;
      for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][b] = c;
    }
    for (std::uint32_t b = 0; b < 256; ++b)
      for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
};

const CRCTables kTables;

}  // namespace

std::uint32_t CRC32UpdateBytewise(std::uint32_t crc, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < bytes; ++i) crc = (crc >> 8) ^ kTables.t[0][(crc ^ p[i]) & 0xFF];
  return crc;
}

std::uint32_t CRC32UpdateSliced(std::uint32_t crc, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto& t = kTables.t;
  while (bytes >= 8) {
    // Assembled byte by byte: the result does not depend on the machine's byte order.
    const std::uint32_t lo = crc ^ GetLE32(p);
    const std::uint32_t hi = GetLE32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    bytes -= 8;
  }
  return CRC32UpdateBytewise(crc, p, bytes);
}

std::uint32_t CRC32Update(std::uint32_t crc, const void* data, std::size_t bytes) {
  return CurrentDecoderDsp().crc32(crc, data, bytes);
}

}  // namespace APE
