// The container and frame writer: descriptor and header blocks, seek table, stored WAV header,
// frames, terminating data and an optional APEv2 tag, all as a version 3990 file.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "codec/MD5.h"
#include "tools/apeenc/ApeTag.h"
#include "tools/apeenc/ByteWriter.h"
#include "tools/apeenc/Fixtures.h"
#include "tools/apeenc/PredictorEncoder.h"
#include "tools/apeenc/RangeEncoder.h"

namespace vxfix {
namespace {

constexpr std::uint16_t kVersion = 3990;
constexpr std::uint16_t kFlagCreateWavHeader = 32;
constexpr std::uint32_t kDescriptorBytes = 52;
constexpr std::uint32_t kHeaderBytes = 24;
constexpr std::uint32_t kSpecialMonoSilence = 1;
constexpr std::uint32_t kSpecialStereoSilence = 1 | 2;
constexpr std::uint32_t kSpecialPseudoStereo = 4;

// The table is built on the first call and shared afterwards. Entry i is the byte i taken through
// eight steps of the bit-reversed CRC-32 polynomial, low bit first; entry 1, for example, comes
// out as 0x77073096.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Turns one little-endian sample into a signed value. Only 8-bit input is unsigned, so it is
// recentred: byte 0 gives -128, 128 gives 0 and 255 gives 127.
std::int64_t ReadSample(const std::uint8_t* p, std::uint16_t bits) {
  switch (bits) {
    case 8:
      return std::int64_t(p[0]) - 128;
    case 16:
      return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
    case 24: {
      const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
      // The left shift moves bit 23 into the sign position and the arithmetic right shift copies
      // it down, so bytes FF FF FF give -1 rather than 16777215.
      return std::int32_t(u << 8) >> 8;
    }
    default:
      return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24);
  }
}

using ChannelValues = std::vector<std::vector<std::int64_t>>;

// Left and right become X and Y; the decoder rebuilds L = X - trunc(Y / 2), R = L + Y.
void ToPair(std::vector<std::int64_t>& left_to_x, std::vector<std::int64_t>& right_to_y, bool wrap32) {
  for (std::size_t n = 0; n < left_to_x.size(); ++n) {
    const std::int64_t l = left_to_x[n];
    const std::int64_t r = right_to_y[n];
    if (wrap32) {
      // 32-bit samples: the decoder's arithmetic is 32-bit, so wrap the same way.
      const auto y = std::int32_t(std::uint32_t(r) - std::uint32_t(l));
      // Y can wrap at the extremes and still be undone. With l = -2^31 and r = 2^31 - 1, y is -1
      // and x equals l; L + Y then wraps back round to r.
      left_to_x[n] = std::int32_t(std::uint32_t(l) + std::uint32_t(y / 2));
      right_to_y[n] = y;
    } else {
      const std::int64_t y = r - l;
      // The division truncates toward zero, matching the trunc of the inverse. With l = 10 and r =
      // 7, y is -3, y / 2 is -1 and x is 9; going back, L = 9 + 1 = 10 and R = 7.
      left_to_x[n] = l + y / 2;
      right_to_y[n] = y;
    }
  }
}

// The decoder's channel layout: which channels form X/Y pairs.
void ToChannelValues(const std::uint8_t* pcm, std::size_t blocks, const PcmFormat& f, ChannelValues& v) {
  const std::uint32_t bps = f.bits / 8;
  // Resizes each channel to this frame's block count, so a short final frame keeps no values from
  // the frame before it.
  v.assign(f.channels, std::vector<std::int64_t>(blocks));
  for (std::size_t n = 0; n < blocks; ++n)
    for (std::uint16_t c = 0; c < f.channels; ++c, pcm += bps) v[c][n] = ReadSample(pcm, f.bits);
  if (f.channels == 2) {
    ToPair(v[0], v[1], f.bits == 32);
    return;
  }
  if (f.bits != 16 && f.bits != 24) return;  // every channel stands alone
  if (f.channels == 4) {
    ToPair(v[0], v[1], false);
    ToPair(v[2], v[3], false);
  } else if (f.channels == 6 || f.channels == 8) {
    // Channels 2 and 3 stay unpaired in these layouts, as do all channels when there are 3, 5 or
    // 7.
    ToPair(v[0], v[1], false);
    ToPair(v[4], v[5], false);
    if (f.channels == 8) ToPair(v[6], v[7], false);
  }
}

bool AllZero(const std::vector<std::int64_t>& values) {
  return std::all_of(values.begin(), values.end(), [](std::int64_t x) { return x == 0; });
}

void PutBigEndian32(Bytes& stream, std::uint32_t v) {
  // The stream is read most significant bit first.
  stream.push_back(std::uint8_t(v >> 24));
  stream.push_back(std::uint8_t(v >> 16));
  stream.push_back(std::uint8_t(v >> 8));
  stream.push_back(std::uint8_t(v));
}

class FrameWriter {
 public:
  FrameWriter(const PcmFormat& format, int level) : format_(format), coder_(stream_) {
    const int count = format.channels <= 2 ? 2 : format.channels;
    for (int i = 0; i < count; ++i) predictors_.push_back(std::make_unique<PredictorEncoder>(level, format.bits));
  }

  Bytes& stream() { return stream_; }

  // Appends one whole frame to the stream: the CRC word, an optional special word, then the
  // range-coded residuals. The block count is not written here; it follows from the header fields
  // that EncodeApe fills in.
  void Write(const std::uint8_t* pcm, std::size_t blocks) {
    ToChannelValues(pcm, blocks, format_, values_);
    std::uint32_t special = 0;
    // Silence is judged on the converted values, so 8-bit bytes of 128 count as zero. In stereo a
    // zero Y means that left equals right, which gives full silence if X is zero too and
    // pseudo-stereo otherwise.
    if (format_.channels == 1 && AllZero(values_[0])) {
      special = kSpecialMonoSilence;
    } else if (format_.channels == 2 && AllZero(values_[1])) {
      special = AllZero(values_[0]) ? kSpecialStereoSilence : kSpecialPseudoStereo;
    }
    // Taken over the PCM bytes as they came in, before any recentring or pairing.
    const std::uint32_t crc = Crc32(pcm, blocks * format_.BlockAlign());
    // Dropping the lowest CRC bit frees the top bit to announce that a special word follows. A CRC
    // of 0x80000001 is stored as 0x40000000, or as 0xC0000000 with the flag set.
    PutBigEndian32(stream_, (crc >> 1) | (special != 0 ? 0x80000000u : 0u));
    if (special != 0) PutBigEndian32(stream_, special);

    // Clearing the predictors and the residual states makes each frame independent of the samples
    // in earlier frames, which the seek table relies on.
    for (auto& p : predictors_) p->Reset();
    for (auto& s : states_) s.Reset();
    coder_.Start();
    const bool silent = (format_.channels == 1 && special == kSpecialMonoSilence) ||
                        (format_.channels == 2 && special == kSpecialStereoSilence);
    if (silent) {
      // No residuals: the decoder takes every value as 0.
    } else if (format_.channels == 1 || special == kSpecialPseudoStereo) {
      // In pseudo-stereo only X is coded; the special word tells the decoder that Y is zero
      // throughout.
      for (std::size_t n = 0; n < blocks; ++n) Code(0, predictors_[0]->Compress(values_[0][n], 0));
    } else if (format_.channels == 2) {
      std::int64_t last_x = 0;
      for (std::size_t n = 0; n < blocks; ++n) {
        // Local copies, because Compress takes its value by reference and may move it by a
        // multiple of 2^32. The later steps must see the moved value.
        std::int64_t x = values_[0][n];
        std::int64_t y = values_[1][n];
        // Y is predicted from the X of the previous block, and X from the Y of the same block. Y
        // therefore has to go through its predictor first, and last_x is updated only after both;
        // the residuals are also written Y before X.
        const std::int64_t ry = predictors_[1]->Compress(y, last_x);
        const std::int64_t rx = predictors_[0]->Compress(x, y);
        Code(1, ry);
        Code(0, rx);
        last_x = x;
      }
    } else {
      // With three or more channels the residuals are interleaved block by block, and each
      // predictor gets a partner of 0, so pairing is the only link between channels.
      for (std::size_t n = 0; n < blocks; ++n)
        for (std::size_t c = 0; c < values_.size(); ++c) Code(c, predictors_[c]->Compress(values_[c][n], 0));
    }
    coder_.Finish();
  }

 private:
  void Code(std::size_t channel, std::int64_t residual) {
    // PredictorEncoder keeps residuals 32-bit; a failure here is a fault of the encoder.
    if (residual != std::int64_t(std::int32_t(residual))) throw EncodeError("internal error: residual out of range");
    EncodeResidual(coder_, states_[channel], std::int32_t(residual));
  }

  PcmFormat format_;
  // Declared ahead of coder_ because members are constructed in declaration order and the
  // constructor of coder_ receives the stream. Write also pushes the frame's leading words
  // straight into it, so those must go in before the coder starts.
  Bytes stream_;
  RangeEncoder coder_;
  std::vector<std::unique_ptr<PredictorEncoder>> predictors_;
  // One state per channel; the size matches the limit of 8 channels that CheckFormat enforces.
  std::array<ResidualCoderState, 8> states_;
  ChannelValues values_;
};

// Has to run before the rest of EncodeApe: it rules out a BlockAlign of zero, by which the PCM
// size is divided, and channel numbers beyond the end of states_.
void CheckFormat(const PcmFormat& f) {
  if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
    throw EncodeError("bits per sample must be 8, 16, 24 or 32");
  if (f.channels < 1 || f.channels > 8) throw EncodeError("channels must be 1 to 8");
  if (f.sample_rate < 1) throw EncodeError("the sample rate must be positive");
  // The format converts 8-bit samples of mono and stereo streams only.
  if (f.bits == 8 && f.channels > 2) throw EncodeError("8-bit streams are limited to one or two channels");
}

}  // namespace

// Starting from all ones and inverting at the end is part of the definition; empty input gives 0.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  const auto& table = CrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t DefaultBlocksPerFrame(int level) {
  switch (level) {
    case 1000:
    case 2000:
    case 3000:
      return 73728;
    case 4000:
      return 294912;
    case 5000:
      return 1179648;
    default:
      throw EncodeError("compression level must be 1000, 2000, 3000, 4000 or 5000");
  }
}

// The frames are coded before the blocks that precede them in the file, since the seek table, the
// size fields and the MD5 all need the finished frame data.
Bytes EncodeApe(const Bytes& pcm, const PcmFormat& format, const EncodeOptions& options) {
  CheckFormat(format);
  // Called even when the options give their own frame size, because it is also the check that
  // rejects an unknown level.
  const std::uint32_t default_blocks = DefaultBlocksPerFrame(options.level);
  const std::uint32_t blocks_per_frame = options.blocks_per_frame ? options.blocks_per_frame : default_blocks;
  // The reader's limits on blocks per frame.
  const std::uint32_t max_blocks = options.level >= 5000 ? 10000000 : 1000000;
  if (blocks_per_frame > max_blocks)
    throw EncodeError("blocks per frame above " + std::to_string(max_blocks) + " at this level");
  const std::uint32_t align = format.BlockAlign();
  if (pcm.size() % align != 0) throw EncodeError("PCM size is not a whole number of blocks");
  const std::uint64_t total_blocks = pcm.size() / align;
  // Rounds up, so a partial frame counts. 100000 blocks at 73728 per frame make 2 frames, the last
  // holding 26272 blocks; empty PCM makes no frames and a final count of 0.
  const std::uint64_t frames = (total_blocks + blocks_per_frame - 1) / blocks_per_frame;
  // Guards the narrowing casts below: the PCM size goes into a 32-bit field, and so does the seek
  // table size of 4 bytes per frame.
  if (pcm.size() > 0xFFFFFFFFull || frames > 0x3FFFFFFFull) throw EncodeError("input too large for the format");
  const std::uint32_t final_blocks = frames == 0 ? 0 : std::uint32_t(total_blocks - (frames - 1) * blocks_per_frame);

  // Frames, one coded byte stream; each frame begins where the previous one's coding ended.
  FrameWriter writer(format, options.level);
  std::vector<std::uint32_t> offsets;
  for (std::uint64_t i = 0; i < frames; ++i) {
    // Must be read before Write appends the frame. It counts bytes of the stream before the word
    // swap, so a frame may start in the middle of a 32-bit word.
    offsets.push_back(std::uint32_t(writer.stream().size()));
    const std::uint64_t first = i * blocks_per_frame;
    const std::uint64_t blocks = std::min<std::uint64_t>(blocks_per_frame, total_blocks - first);
    writer.Write(pcm.data() + first * align, std::size_t(blocks));
  }
  Bytes frame_data = std::move(writer.stream());
  if (frames > 0) {
    // The reader never consumes the very last byte of the data, so the frame data ends with one
    // to four spare bytes up to the next 4-byte boundary; the stream is stored as 32-bit
    // little-endian words read from their most significant bit.
    frame_data.resize(frame_data.size() + 4 - frame_data.size() % 4, 0);
    for (std::size_t i = 0; i < frame_data.size(); i += 4) {
      std::swap(frame_data[i], frame_data[i + 3]);
      std::swap(frame_data[i + 1], frame_data[i + 2]);
    }
  }

  // The reader refuses stored headers above 1 MiB.
  if (options.store_wav_header && options.wav_header.size() > 1048576)
    throw EncodeError("the WAV header (everything before the audio data) is larger than 1 MiB");
  Bytes wav_header;
  if (options.store_wav_header) {
    wav_header = options.wav_header.empty() ? BuildWavHeader(format, std::uint32_t(pcm.size()), false,
                                                             std::uint32_t(options.terminating.size()))
                                            : options.wav_header;
  }

  // These fields add up to the 24 bytes announced as kHeaderBytes; adding or removing one means
  // changing that constant.
  ByteWriter header;
  header.U16(std::uint16_t(options.level));
  header.U16(options.store_wav_header ? 0 : kFlagCreateWavHeader);
  header.U32(blocks_per_frame);
  header.U32(final_blocks);
  header.U32(std::uint32_t(frames));
  header.U16(format.bits);
  header.U16(format.channels);
  header.U32(format.sample_rate);
  const Bytes header_block = header.Take();

  const std::uint32_t seek_bytes = std::uint32_t(frames * 4);
  // Frame positions count from the start of the file. Two frames and a 44-byte WAV header put the
  // first frame at 52 + 24 + 8 + 44 = 128.
  const std::uint32_t first_frame = kDescriptorBytes + kHeaderBytes + seek_bytes + std::uint32_t(wav_header.size());
  ByteWriter seek;
  for (std::uint32_t offset : offsets) seek.U32(first_frame + offset);
  const Bytes seek_table = seek.Take();

  // The hash order differs from the file order: the WAV header and the frame data come before the
  // header block and the seek table. The descriptor that holds the digest, the terminating data
  // and the tag are left out.
  APE::CMD5 md5;
  md5.Update(wav_header.data(), wav_header.size());
  md5.Update(frame_data.data(), frame_data.size());
  md5.Update(header_block.data(), header_block.size());
  md5.Update(seek_table.data(), seek_table.size());
  const auto digest = md5.Final();

  ByteWriter file;
  // The descriptor is 8 bytes of magic, version and padding, seven 32-bit sizes and the 16-byte
  // digest, which makes kDescriptorBytes = 52.
  file.Text("MAC ");
  file.U16(kVersion);
  file.U16(0);
  file.U32(kDescriptorBytes);
  file.U32(kHeaderBytes);
  file.U32(seek_bytes);
  file.U32(std::uint32_t(wav_header.size()));
  file.U32(std::uint32_t(frame_data.size()));
  file.U32(std::uint32_t(std::uint64_t(frame_data.size()) >> 32));
  file.U32(std::uint32_t(options.terminating.size()));
  file.Append(digest.data(), digest.size());
  file.Append(header_block);
  file.Append(seek_table);
  file.Append(wav_header);
  file.Append(frame_data);
  file.Append(options.terminating);
  if (!options.tags.empty()) file.Append(BuildApeTag(options.tags));
  return file.Take();
}

Bytes EncodeWav(const Bytes& wav_file, EncodeOptions options) {
  WavFile wav = ParseWav(wav_file);
  // The options are a by-value copy, so the caller's stay unchanged. The header is set even when
  // it is not to be stored; EncodeApe then ignores it.
  options.wav_header = std::move(wav.header);
  options.terminating = std::move(wav.trailing);
  return EncodeApe(wav.pcm, wav.format, options);
}

Bytes ExpectedWav(const Bytes& pcm, const PcmFormat& format, const EncodeOptions& options) {
  // Makes the same choice of header as EncodeApe, and falls back to the canonical one when none is
  // stored.
  Bytes out = options.store_wav_header && !options.wav_header.empty()
                  ? options.wav_header
                  : BuildWavHeader(format, std::uint32_t(pcm.size()), false, std::uint32_t(options.terminating.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  out.insert(out.end(), options.terminating.begin(), options.terminating.end());
  return out;
}

}  // namespace vxfix
