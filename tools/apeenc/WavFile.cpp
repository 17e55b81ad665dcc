// Reading and writing WAV files for the fixture encoder.
#include <cstring>

#include "tools/apeenc/ByteWriter.h"
#include "tools/apeenc/Fixtures.h"

namespace vxfix {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
// With this tag the real format tag is in the first two bytes of the subformat GUID.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM without its first two bytes (the format tag).
constexpr std::uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Indexed by the channel count: two channels give 0x3, front left and front right. More than eight
// give 0, which assigns no speakers.
std::uint32_t DefaultChannelMask(std::uint16_t channels) {
  static constexpr std::uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels <= 8 ? kMasks[channels] : 0;
}

}  // namespace

// Writes everything up to the first sample: 44 bytes, or 68 with the extensible format. Both sizes
// must be known beforehand, as nothing is filled in later.
Bytes BuildWavHeader(const PcmFormat& format, std::uint32_t data_bytes, bool extensible, std::uint32_t trailing_bytes) {
  ByteWriter w;
  const std::uint32_t fmt_bytes = extensible ? 40 : 16;
  w.Text("RIFF");
  // The RIFF size leaves out its own 8 bytes but counts the trailing ones. A plain header with
  // 1000 data bytes and no trailing ones gives 4 + 24 + 8 + 1000 = 1036, for a file of 1044.
  w.U32(4 + (8 + fmt_bytes) + 8 + data_bytes + trailing_bytes);
  w.Text("WAVE");
  w.Text("fmt ");
  w.U32(fmt_bytes);
  w.U16(extensible ? kFormatExtensible : kFormatPcm);
  w.U16(format.channels);
  w.U32(format.sample_rate);
  w.U32(format.sample_rate * format.BlockAlign());
  w.U16(std::uint16_t(format.BlockAlign()));
  w.U16(format.bits);
  if (extensible) {
    // The extension's 22 bytes are the valid bits (2), the channel mask (4) and the GUID (16);
    // with the 16 basic bytes and this length field they make up the 40 of fmt_bytes.
    w.U16(22);
    w.U16(format.bits);
    w.U32(DefaultChannelMask(format.channels));
    w.U16(kFormatPcm);
    w.Append(kPcmGuidTail, sizeof kPcmGuidTail);
  }
  w.Text("data");
  w.U32(data_bytes);
  return w.Take();
}

// The trailing bytes are appended as they are, so they must already be complete chunks, including
// any padding.
Bytes BuildWav(const Bytes& pcm, const PcmFormat& format, bool extensible, const Bytes& trailing) {
  Bytes out = BuildWavHeader(format, std::uint32_t(pcm.size()), extensible, std::uint32_t(trailing.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

// Walks the chunks until the first data chunk and cuts the file there into header, pcm and
// trailing. Joined in that order, the three give back the input byte for byte. The size in the
// RIFF header is not consulted.
WavFile ParseWav(const Bytes& file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    throw EncodeError("not a WAV file (no RIFF/WAVE header)");
  WavFile wav;
  bool have_format = false;
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const std::uint8_t* chunk = file.data() + pos;
    const std::uint32_t size = Le32(chunk + 4);
    const std::size_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The fields read below reach up to byte 16 of the chunk, so both its stated size and the
      // file must cover them.
      if (size < 16 || body + size > file.size()) throw EncodeError("WAV format chunk is damaged");
      const std::uint8_t* f = file.data() + body;
      std::uint16_t tag = Le16(f);
      if (tag == kFormatExtensible) {
        if (size < 40) throw EncodeError("WAV extensible format chunk is too short");
        // The GUID starts at byte 24 with the format tag, so its tail is bytes 26 to 39; that is
        // why 40 bytes are required.
        if (std::memcmp(f + 26, kPcmGuidTail, sizeof kPcmGuidTail) != 0)
          throw EncodeError("WAV extensible subformat is not PCM");
        // Valid bits below the container size (20 in 24) change nothing: samples are coded
        // at the container size and the stored header keeps the rest.
        tag = Le16(f + 24);
      }
      if (tag != kFormatPcm) throw EncodeError("WAV data is not integer PCM");
      wav.format.channels = Le16(f + 2);
      wav.format.sample_rate = Le32(f + 4);
      wav.format.bits = Le16(f + 14);
      if (wav.format.bits != 8 && wav.format.bits != 16 && wav.format.bits != 24 && wav.format.bits != 32)
        throw EncodeError("WAV bits per sample must be 8, 16, 24 or 32");
      if (wav.format.channels < 1 || wav.format.channels > 8) throw EncodeError("WAV channels must be 1 to 8");
      if (wav.format.sample_rate < 1) throw EncodeError("WAV sample rate must be positive");
      // A 24-bit stereo file must say 6 here. The data chunk is split into blocks by this same
      // computed size.
      if (Le16(f + 12) != wav.format.BlockAlign())
        throw EncodeError("WAV block align does not match channels and bits");
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) throw EncodeError("WAV data chunk comes before the format chunk");
      // A size beyond the file (streamed WAVs write 0xFFFFFFFF) means "to the end".
      const std::size_t available = file.size() - body;
      const std::size_t data = size > available ? available : size;
      // Only whole blocks count as audio: of 1003 bytes in 4-byte blocks, 1000 go to pcm and the
      // last 3 to trailing, so no byte is lost.
      const std::size_t whole = data - data % wav.format.BlockAlign();
      wav.header.assign(file.begin(), file.begin() + std::ptrdiff_t(body));
      wav.pcm.assign(file.begin() + std::ptrdiff_t(body), file.begin() + std::ptrdiff_t(body + whole));
      // Takes everything after the audio, including a padding byte and later chunks.
      wav.trailing.assign(file.begin() + std::ptrdiff_t(body + whole), file.end());
      return wav;
    }
    // Chunks start at even offsets, so one of size 5 takes 8 + 5 + 1 bytes. Chunks skipped before
    // the audio still end up in the header.
    pos = body + size + (size & 1);
  }
  throw EncodeError(have_format ? "WAV file has no data chunk" : "WAV file has no format chunk");
}

}  // namespace vxfix
