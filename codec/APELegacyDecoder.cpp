/*
 * Turns frames of older streams into PCM bytes and hands them out by block count. Reads and seeks
 * both pass through Ready(), which on first use builds the frame core and the buffer. The core
 * positions the entropy reader, decodes residuals per channel, runs the inverse filter, writes PCM
 * and compares it with the frame's check word. The outer decoder keeps decoded bytes at the front
 * of one buffer and tracks the next frame and the current absolute block. Codec exceptions raised
 * while decoding a frame end in DecodeFrame, which reports the frame as failed with -1.
 */
#include "codec/APELegacyDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/ByteOrder.h"
#include "codec/CRC32.h"
#include "codec/ChannelCoupling.h"
#include "codec/CodecErrors.h"
#include "codec/WaveHeader.h"

namespace APE {

namespace {

using i32 = std::int32_t;
using u32 = std::uint32_t;

// Negating in unsigned arithmetic keeps the lowest value defined: -2147483648 gives 2147483648,
// where a signed negation would overflow.
inline u32 Magnitude(i32 v) { return v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v); }

// Lags of the level-4000 chains: at most 16 pairs (a 4-bit count).
constexpr int kMaxLagPairs = 16;

}  // namespace

// The constructor asks this before any frame is decoded, and DecodeChannel relies on the answer:
// its level 4000 branch handles only versions below 3600. Levels other than the four listed are
// refused for every version.
bool LegacyCombinationSupported(int version, int level) {
  if (version > kLegacyMaxVersion) return false;
  switch (level) {
    case 1000:
    case 2000:
      return true;
    case 3000:
    case 4000:
      return version < 3600;
    default:
      return false;
  }
}

std::string DescribeLegacyUnsupported(int version, int level) {
  // Integer division drops the last digit of the version: 3800 prints as 3.80 and 3821 as 3.82.
  char text[160];
  std::snprintf(text, sizeof text, "version %d.%02d at compression level %d: %s", version / 1000, (version % 1000) / 10,
                level, kLegacyUnsupportedText);
  return text;
}

// ---------------------------------------------------------------------------------------------
// CLegacyFrameCore

int CLegacyFrameCore::Initialise() {
  if (!info_ || !info_->io()) return kErrorNoSource;
  const StreamInfoRecord& r = info_->record();
  version_ = r.version;
  level_ = r.compression_level;
  channels_ = r.channels;
  bits_ = r.bits_per_sample;
  format_flags_ = static_cast<u32>(r.format_flags);
  blocks_per_frame_ = r.blocks_per_frame;
  const int error = CreateEntropyReader(info_->io(), version_, blocks_per_frame_, info_->DataEnd(), &reader_);
  if (error != 0) return error;
  // Both channels use the same filter, since the choice depends only on level and version.
  unpredictor_x_ = CLegacyUnpredictor(SelectLegacyUnpredictor(level_, version_));
  unpredictor_y_ = unpredictor_x_;
  try {
    // The arrays are sized once for a full frame. DecodeFrame rejects any frame with more blocks
    // than this, so the decoding loops need no bounds test of their own.
    x_.assign(blocks_per_frame_, 0);
    y_.assign(blocks_per_frame_, 0);
    work_.assign(blocks_per_frame_, 0);
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }
  // With no previous frame, the first DecodeFrame has to position itself from the seek table.
  last_frame_ = -1;
  return 0;
}

// Sequential frames need no seek: the reader already stands at the end of the previous one.
// Otherwise the position comes from the seek table, and a missing entry or a failed refill returns
// false, which fails the frame.
bool CLegacyFrameCore::PositionAfter(std::int64_t previous, std::int64_t index) {
  const bool follows = previous >= 0 && index == previous + 1;
  if (version_ > 3800) {
    if (follows) {
      reader_->AlignToByte();
      return true;
    }
    if (!info_->HasSeekEntry(index) || !info_->HasSeekEntry(0)) return false;
    // Frames start on bytes; the reader's words keep the 4-byte grid of the first frame.
    const std::int64_t p = info_->QueryInfo(kInfoSeekByte, static_cast<std::intptr_t>(index));
    const std::int64_t p0 = info_->QueryInfo(kInfoSeekByte, 0);
    // Example: with p0 = 46 and p = 1001, the difference 955 leaves d = 3. Reading starts at byte
    // 998, which is 952 bytes and so whole words after p0, and 24 bits are skipped to reach byte
    // 1001.
    const std::int64_t d = (p - p0) & 3;
    return reader_->FillAndReset(p - d, 8 * d) == 0;
  }
  if (follows) return true;  // continues at the exact bit where the last frame ended
  if (!info_->HasSeekEntry(index)) return false;
  // Up to version 3800 a frame may begin inside a byte, so the table's bit offset is needed along
  // with its byte position.
  const std::int64_t p = info_->QueryInfo(kInfoSeekByte, static_cast<std::intptr_t>(index));
  const std::int64_t bit = info_->QueryInfo(kInfoSeekBit, static_cast<std::intptr_t>(index));
  return reader_->FillAndReset(p, bit) == 0;
}

void CLegacyFrameCore::DecodeChannel(i32* channel, i32 blocks, std::int64_t frame_bytes,
                                     const CLegacyUnpredictor& unpredictor) {
  // The exception is caught in DecodeFrame and becomes a failed frame.
  if (frame_bytes < 1) RaiseCodecError(kErrorInvalidInput);
  i32* work = work_.data();
  switch (level_) {
    case 1000:
      // From 3320 on this level filters in place, with the same array as input and output. Older
      // versions fall through and keep the residuals in work_, apart from the result.
      if (version_ >= 3320) {
        reader_->GenerateArray(channel, blocks, frame_bytes);
        unpredictor.Unpredict(channel, channel, blocks);
        return;
      }
      [[fallthrough]];
    case 2000:
    case 3000:
      reader_->GenerateArray(work, blocks, frame_bytes);
      unpredictor.Unpredict(work, channel, blocks);
      return;
    case 4000: {
      // Construction refuses level 4000 from 3600 on, so only chains E and F remain.
      const bool chain_e = version_ < 3320;
      const int count_bits = chain_e ? 4 : 3;
      const int lag_bits = chain_e ? 6 : 5;
      int lag_a[kMaxLagPairs], lag_b[kMaxLagPairs];
      // The stored count is one less than the number of pairs, hence the inclusive loop. Four bits
      // give at most 15, so 16 pairs, which just fills the arrays; three bits give at most 8
      // pairs. The lags precede the residuals in the stream and must be read first.
      const int count = static_cast<int>(reader_->DecodeValue(CBitStreamReader::kDecodeRawBits, count_bits));
      for (int j = 0; j <= count; ++j) {
        lag_a[j] = static_cast<int>(reader_->DecodeValue(CBitStreamReader::kDecodeRawBits, lag_bits));
        lag_b[j] = static_cast<int>(reader_->DecodeValue(CBitStreamReader::kDecodeRawBits, lag_bits));
      }
      reader_->GenerateArray(work, blocks, frame_bytes);
      if (chain_e)
        RunOffsetChainE(work, channel, blocks, lag_a, lag_b, count);
      else
        RunOffsetChainF(work, channel, blocks, lag_a, lag_b, count);
      return;
    }
    default:
      RaiseCodecError(kErrorUndefined);
  }
}

// The checksum adds the magnitudes of the samples before any 8-bit offset and wraps modulo 2^32;
// left -3 and right 5 add 8. For 16-bit stereo it uses the values after wrapping to 16 bits,
// elsewhere the full decoded values.
u32 CLegacyFrameCore::ConvertToPCM(i32 blocks, std::uint8_t* out) const {
  const i32* x = x_.data();
  const i32* y = y_.data();
  // Files up to 3830 store 8-bit samples without the offset to unsigned.
  const u32 offset8 = version_ > 3830 ? 128u : 0u;
  u32 sum = 0;
  if (channels_ == 2) {
    switch (bits_) {
      case 16:
        for (i32 i = 0; i < blocks; ++i, out += 4) {
          // Wrapped to 16 bits without a range test. Y / 2 is taken before the wrap: a side
          // channel may need 17 bits.
          const StereoPair pair = UncoupleStereo(x[i], y[i]);
          const auto left = static_cast<std::int16_t>(pair.left);
          const auto right = static_cast<std::int16_t>(pair.right);
          PutLE16(out, static_cast<u32>(left));
          PutLE16(out + 2, static_cast<u32>(right));
          sum += Magnitude(left) + Magnitude(right);
        }
        break;
      case 8:
        for (i32 i = 0; i < blocks; ++i, out += 2) {
          const auto [left, right] = UncoupleStereo(x[i], y[i]);
          // With the offset, -128 becomes 0 and 127 becomes 255; without it, -1 is stored as 255.
          out[0] = static_cast<std::uint8_t>(static_cast<u32>(left) + offset8);
          out[1] = static_cast<std::uint8_t>(static_cast<u32>(right) + offset8);
          sum += Magnitude(left) + Magnitude(right);
        }
        break;
      default:  // 24
        for (i32 i = 0; i < blocks; ++i, out += 6) {
          const auto [left, right] = UncoupleStereo(x[i], y[i]);
          PutLE24(out, static_cast<u32>(left));
          PutLE24(out + 3, static_cast<u32>(right));
          sum += Magnitude(left) + Magnitude(right);
        }
        break;
    }
  } else {
    switch (bits_) {
      case 16:
        for (i32 i = 0; i < blocks; ++i, out += 2) PutLE16(out, static_cast<u32>(x[i]));
        break;
      case 8:
        for (i32 i = 0; i < blocks; ++i) *out++ = static_cast<std::uint8_t>(static_cast<u32>(x[i]) + offset8);
        break;
      default:  // 24
        for (i32 i = 0; i < blocks; ++i, out += 3) PutLE24(out, static_cast<u32>(x[i]));
        break;
    }
    for (i32 i = 0; i < blocks; ++i) sum += Magnitude(x[i]);
  }
  return sum;
}

// The order of reads follows the stream: check word, optional special codes, then channel X and
// channel Y. The destination is written before the check is made, so after -1 its contents must
// not be used; the callers then leave their buffered byte count unchanged.
i32 CLegacyFrameCore::DecodeFrame(std::int64_t index, std::uint8_t* destination) {
  if (!reader_) return -1;
  if (index < 0) return -1;
  // Running past the end is not an error: ReadBlocks takes the 0 as the end of the stream.
  if (index >= static_cast<std::int64_t>(info_->record().total_frames)) return 0;
  const std::int64_t blocks = info_->QueryInfo(kInfoFrameBlocks, static_cast<std::intptr_t>(index));
  if (blocks <= 0 || blocks > static_cast<std::int64_t>(blocks_per_frame_)) return -1;
  // Only mono and stereo files exist before 3930; other counts would leave the frame's bytes
  // unwritten, so they fail instead of handing out stale memory.
  if (channels_ != 1 && channels_ != 2) return -1;
  // Until this frame succeeds the reader stands somewhere inside it: a later call must not
  // take its position as the start of the next frame.
  const std::int64_t previous = last_frame_;
  last_frame_ = -1;
  if (!PositionAfter(previous, index)) return -1;
  const auto n = static_cast<i32>(blocks);
  try {
    const bool crc_check = (format_flags_ & kFormatFlagCRC) != 0;
    u32 check, special = 0;
    if (crc_check) {
      check = reader_->DecodeValue(CBitStreamReader::kDecodeRaw32, 0);
      // From 3821 on the top bit only says that a word of special codes follows, leaving 31 bits
      // of CRC. A word of 0x80001234 means that codes follow and the CRC to match is 0x1234.
      if (version_ >= 3821 && (check & 0x80000000u)) {
        special = reader_->DecodeValue(CBitStreamReader::kDecodeRaw32, 0);
        check &= 0x7FFFFFFFu;
      }
    } else {
      // Without the CRC flag the check is the sum of sample magnitudes. A sum of zero is possible
      // only for silence, so no residuals are read.
      check = reader_->DecodeValue(CBitStreamReader::kDecodeUnary, 30);
      if (check == 0) special = 3;  // both channels silent
    }

    const std::int64_t frame_bytes = info_->QueryInfo(kInfoFrameBytes, static_cast<std::intptr_t>(index));
    if (channels_ == 1) {
      // Mono needs only bit 0 for silence, while stereo needs bits 0 and 1 together; with just one
      // of them set, X is still decoded.
      if (special & 1)
        std::fill_n(x_.data(), n, 0);
      else
        DecodeChannel(x_.data(), n, frame_bytes, unpredictor_x_);
    } else if ((special & 3) == 3) {
      std::fill_n(x_.data(), n, 0);
      std::fill_n(y_.data(), n, 0);
    } else {
      DecodeChannel(x_.data(), n, frame_bytes, unpredictor_x_);
      if (special & 4)
        std::fill_n(y_.data(), n, 0);  // pseudo-stereo: one channel carried
      else
        DecodeChannel(y_.data(), n, frame_bytes, unpredictor_y_);
    }

    const u32 checksum = ConvertToPCM(n, destination);
    if (crc_check) {
      const std::size_t bytes =
          static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_) * static_cast<std::size_t>(bits_ / 8);
      u32 crc = ~CRC32Update(0xFFFFFFFFu, destination, bytes);
      // The lowest bit is dropped to match the 31 bits stored; before 3821 all 32 bits are
      // compared.
      if (version_ >= 3821) crc >>= 1;
      if (crc != check) return -1;
    } else if (checksum != check) {
      return -1;
    }
  } catch (const CodecException&) {
    return -1;  // out of data or impossible values: the frame fails
  } catch (...) {
    return -1;  // nothing leaves the codec's interface
  }
  // Only a verified frame lets the next call continue without a seek.
  last_frame_ = index;
  return n;
}

// ---------------------------------------------------------------------------------------------
// CAPELegacyDecoder

CAPELegacyDecoder::CAPELegacyDecoder(CAPEStreamInfo* info, int* error, std::int32_t start_block,
                                     std::int32_t finish_block)
    : info_(info) {
  int result = 0;
  if (!info_) {
    result = Refuse(kErrorBadParameter, "no stream information");
  } else {
    const StreamInfoRecord& r = info_->record();
    if (r.version > kLegacyMaxVersion) {
      result = Refuse(kErrorUndefined, "a version after 3.92 and before 3.93");
    } else if (!LegacyCombinationSupported(r.version, r.compression_level)) {
      result = Refuse(kErrorUndefined, kLegacyUnsupportedText);
    } else if (r.block_align < 1 || r.block_align > 32) {
      result = Refuse(kErrorInvalidInput, "block align outside 1 to 32 bytes");
    }
    block_align_ = r.block_align;
    // The requested range is clamped against the stream here; later reads and seeks go through
    // range_.
    range_.Set(*info_, start_block, finish_block);
    current_ = 0;
  }
  if (error) *error = result;
}

CAPELegacyDecoder::~CAPELegacyDecoder() = default;

int CAPELegacyDecoder::Initialise() {
  if (initialised_) return init_error_;
  // Set before the work starts, because the closing SeekToBlock calls Ready() again and would
  // otherwise recurse into this method. It also makes a set-up error permanent: later calls return
  // init_error_ without trying again.
  initialised_ = true;
  const std::size_t frame_bytes =
      static_cast<std::size_t>(info_->record().blocks_per_frame) * static_cast<std::size_t>(block_align_);
  try {
    core_ = std::make_unique<CLegacyFrameCore>(info_.get());
    init_error_ = core_->Initialise();
    if (init_error_ == kErrorNoSource) return Refuse(init_error_, "no source to read");
    if (init_error_ == kErrorOutOfMemory) return Refuse(init_error_, "out of memory");
    if (init_error_ != 0) return Refuse(init_error_, "the entropy decoder cannot be set up");
    // Small frames still get 65536 bytes: 100 blocks of 4 bytes would ask for only 832.
    buffer_.assign(std::max<std::size_t>(frame_bytes * 2 + 32, 65536), 0);
  } catch (...) {
    init_error_ = kErrorOutOfMemory;
    return Refuse(init_error_, "out of memory");
  }
  buffered_ = 0;
  return SeekToBlock(0);
}

int CAPELegacyDecoder::Ready() {
  // ReadBlocks divides by block_align_, which stays 0 when there is no stream information.
  if (!info_ || block_align_ < 1) return kErrorUndefined;
  return initialised_ ? init_error_ : Initialise();
}

int CAPELegacyDecoder::ReadBlocks(void* destination, std::int32_t blocks, std::int32_t* retrieved) {
  if (retrieved) *retrieved = 0;
  if (const int error = Ready()) return error;
  // A negative request or an exhausted range ends as a successful read of 0 blocks, even with a
  // null destination.
  const std::int64_t wanted_blocks = std::min<std::int64_t>(blocks, range_.BlocksLeft(current_));
  if (wanted_blocks <= 0) return 0;
  if (!destination) return kErrorBadParameter;

  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t wanted = static_cast<std::size_t>(wanted_blocks) * static_cast<std::size_t>(block_align_);
  std::size_t delivered = 0;
  int result = 0;
  while (wanted > 0) {
    const std::size_t take = std::min(buffered_, wanted);
    if (take > 0) {
      std::memcpy(out + delivered, buffer_.data(), take);
      // The rest moves to the front, where the next copy starts; the regions can overlap, so
      // memmove is required.
      std::memmove(buffer_.data(), buffer_.data() + take, buffered_ - take);
      buffered_ -= take;
      delivered += take;
      wanted -= take;
    }
    if (wanted == 0) break;
    // Reached only when the request took everything buffered, so buffered_ is 0 and the frame
    // lands at the front of the buffer.
    const i32 decoded = core_->DecodeFrame(next_frame_, buffer_.data() + buffered_);
    if (decoded < 0) {
      // next_frame_ is not advanced, so another read tries the same frame again, this time
      // positioned through the seek table.
      result = kErrorUndefined;
      break;
    }
    if (decoded == 0) break;
    ++next_frame_;
    buffered_ += static_cast<std::size_t>(decoded) * static_cast<std::size_t>(block_align_);
  }
  // The blocks already copied are reported also when a frame fails behind them.
  const auto got = static_cast<std::int32_t>(delivered / static_cast<std::size_t>(block_align_));
  current_ += got;
  if (retrieved) *retrieved = got;
  return result;
}

int CAPELegacyDecoder::SeekToBlock(std::int32_t block) {
  if (const int error = Ready()) return error;
  const std::int64_t target = range_.SeekTarget(block);

  // Bytes from the old position are dropped first, so a failed seek leaves none of them to be
  // read.
  buffered_ = 0;
  const std::int64_t per_frame = info_->record().blocks_per_frame;
  // With 1000 blocks per frame, target 2500 is frame 2 with 500 blocks to skip. At 4 bytes per
  // block, 2000 of the 4000 decoded bytes are dropped and 2000 stay buffered.
  const std::int64_t frame = target / per_frame;
  const std::int64_t skip = target % per_frame;
  // The frame is decoded at the front of the buffer, then its blocks before the target dropped.
  const std::size_t frame_bytes = static_cast<std::size_t>(per_frame) * static_cast<std::size_t>(block_align_);
  std::fill_n(buffer_.begin(), std::min(buffer_.size(), frame_bytes + 16), std::uint8_t{0});
  const i32 decoded = core_->DecodeFrame(frame, buffer_.data());
  next_frame_ = frame + 1;
  if (decoded < 0) return Refuse(kErrorUndefined, "the frame of the seek target cannot be decoded");
  // If the frame yields no blocks beyond the skip, such as 0 past the last frame, the buffer stays
  // empty and the seek still succeeds.
  if (decoded > skip) {
    const std::size_t skip_bytes = static_cast<std::size_t>(skip) * static_cast<std::size_t>(block_align_);
    buffered_ = static_cast<std::size_t>(decoded) * static_cast<std::size_t>(block_align_) - skip_bytes;
    std::memmove(buffer_.data(), buffer_.data() + skip_bytes, buffered_);
  }
  current_ = target;
  return 0;
}

// Works without initialising the decoder. The range gets the first chance to answer, since it
// knows the current position; the remaining queries go to the stream information.
std::int64_t CAPELegacyDecoder::QueryInfo(int id, std::intptr_t arg1, std::intptr_t arg2) {
  if (!info_) return kErrorUndefined;
  // 2004 reports the frame decoded next; 2006 is not answered here (the stream information
  // returns -1 for it).
  std::int64_t answer = 0;
  if (range_.Answer(*info_, id, arg1, arg2, current_, next_frame_, &answer)) return answer;
  return info_->QueryInfo(id, arg1, arg2);
}

}  // namespace APE
