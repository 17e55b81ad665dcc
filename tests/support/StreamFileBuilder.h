// Builds small APE containers byte by byte, in either header layout, for the container tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ByteHelpers.h"

namespace vxtest {

// Current layout (3980 and later): descriptor, header, seek table, WAV header, frames,
// terminating data, tag.
struct CurrentFile {
  std::uint16_t version = 3990;
  std::uint16_t level = 2000;
  std::uint16_t flags = 0;
  std::uint32_t blocks_per_frame = 1000;
  std::uint32_t final_frame_blocks = 400;
  std::uint32_t total_frames = 3;
  std::uint16_t bits = 16;
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 44100;
  std::uint32_t descriptor_bytes = 52;
  std::uint32_t header_bytes = 24;
  // Empty: one entry per frame, frames laid out back to back from frame_sizes.
  std::vector<std::uint32_t> seek_table;
  std::vector<std::uint32_t> frame_sizes = {100, 100, 60};
  std::vector<std::uint8_t> wav_header = std::vector<std::uint8_t>(44, 0x57);
  std::vector<std::uint8_t> terminating;
  std::vector<std::uint8_t> tail;  // after the terminating data (a tag)
  // Overrides of descriptor fields (when non-zero) to state sizes that do not match.
  std::uint32_t declared_seek_bytes = 0;
  std::uint32_t declared_wav_header_bytes = 0;
  std::uint32_t declared_frame_data_bytes = 0;
  std::uint32_t declared_terminating_bytes = 0;
  std::vector<std::uint8_t> junk;  // in front of "MAC "

  std::uint32_t FrameDataBytes() const {
    std::uint32_t n = 0;
    for (auto s : frame_sizes) n += s;
    return n;
  }
  // Offset of the first frame from the "MAC " identifier.
  std::uint32_t FirstFrameOffset() const {
    const std::uint32_t entries = seek_table.empty() ? total_frames : static_cast<std::uint32_t>(seek_table.size());
    const bool stored = (flags & 32) == 0;
    return descriptor_bytes + header_bytes + 4 * entries + (stored ? static_cast<std::uint32_t>(wav_header.size()) : 0);
  }

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint32_t> table = seek_table;
    if (table.empty()) {
      std::uint32_t pos = FirstFrameOffset();
      for (std::uint32_t i = 0; i < total_frames; ++i) {
        table.push_back(pos);
        pos += i < frame_sizes.size() ? frame_sizes[i] : 0;
      }
    }
    const bool stored = (flags & 32) == 0;
    std::vector<std::uint8_t> out = junk;
    out.insert(out.end(), {'M', 'A', 'C', ' '});
    Append16(out, version);
    Append16(out, 0);
    Append32(out, descriptor_bytes);
    Append32(out, header_bytes);
    Append32(out, declared_seek_bytes ? declared_seek_bytes : 4 * static_cast<std::uint32_t>(table.size()));
    Append32(out, declared_wav_header_bytes ? declared_wav_header_bytes
                                            : (stored ? static_cast<std::uint32_t>(wav_header.size()) : 0));
    Append32(out, declared_frame_data_bytes ? declared_frame_data_bytes : FrameDataBytes());
    Append32(out, 0);
    Append32(out,
             declared_terminating_bytes ? declared_terminating_bytes : static_cast<std::uint32_t>(terminating.size()));
    out.resize(out.size() + 16, 0);
    if (descriptor_bytes > 52) out.resize(out.size() + (descriptor_bytes - 52), 0xDD);
    Append16(out, level);
    Append16(out, flags);
    Append32(out, blocks_per_frame);
    Append32(out, final_frame_blocks);
    Append32(out, total_frames);
    Append16(out, bits);
    Append16(out, channels);
    Append32(out, sample_rate);
    if (header_bytes > 24) out.resize(out.size() + (header_bytes - 24), 0xEE);
    for (auto e : table) Append32(out, e);
    if (stored) AppendBytes(out, wav_header);
    std::uint8_t fill = 1;
    for (auto s : frame_sizes) out.resize(out.size() + s, fill++);
    AppendBytes(out, terminating);
    AppendBytes(out, tail);
    return out;
  }
};

// Legacy layout (before 3980): one 32-byte header and the optional fields the flags announce.
struct LegacyFile {
  std::uint16_t version = 3950;
  std::uint16_t level = 2000;
  std::uint16_t flags = 0;
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 44100;
  std::uint32_t terminating_bytes = 0;
  std::uint32_t total_frames = 2;
  std::uint32_t final_frame_blocks = 500;
  std::uint32_t seek_elements = 0;  // written only with flag 16
  std::vector<std::uint8_t> wav_header = std::vector<std::uint8_t>(44, 0x57);
  std::vector<std::uint32_t> seek_table = {100, 200};
  std::vector<std::uint8_t> seek_bits = {3, 7};  // written for 3800 and earlier
  std::uint32_t frame_data_bytes = 300;

  std::vector<std::uint8_t> Build() const {
    const bool stored = (flags & 32) == 0;
    std::vector<std::uint8_t> out = {'M', 'A', 'C', ' '};
    Append16(out, version);
    Append16(out, level);
    Append16(out, flags);
    Append16(out, channels);
    Append32(out, sample_rate);
    Append32(out, stored ? static_cast<std::uint32_t>(wav_header.size()) : 0);
    Append32(out, terminating_bytes);
    Append32(out, total_frames);
    Append32(out, final_frame_blocks);
    if (flags & 4) Append32(out, 0xABCDEF01u);
    if (flags & 16) Append32(out, seek_elements);
    if (stored) AppendBytes(out, wav_header);
    for (auto e : seek_table) Append32(out, e);
    if (version <= 3800) AppendBytes(out, seek_bits);
    out.resize(out.size() + frame_data_bytes, 0x33);
    return out;
  }
};

// An ID3v2 header of the given body size (syncsafe), with or without the footer flag.
inline std::vector<std::uint8_t> Id3v2(std::uint32_t size, bool footer) {
  std::vector<std::uint8_t> out = {'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0)};
  out.push_back(static_cast<std::uint8_t>((size >> 21) & 0x7F));
  out.push_back(static_cast<std::uint8_t>((size >> 14) & 0x7F));
  out.push_back(static_cast<std::uint8_t>((size >> 7) & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size & 0x7F));
  out.resize(out.size() + size + (footer ? 10 : 0), 0x49);
  return out;
}

}  // namespace vxtest
