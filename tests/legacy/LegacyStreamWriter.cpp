#include "tests/legacy/LegacyStreamWriter.h"

#include <bit>
#include <cstddef>
#include <memory>
#include <stdexcept>

#include "tests/support/ByteHelpers.h"

namespace vxtest {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

u32 Unsigned(std::int32_t r) { return r > 0 ? 2u * static_cast<u32>(r) - 1u : 0u - 2u * static_cast<u32>(r); }
u32 BitLength(u64 v) { return static_cast<u32>(std::bit_width(v)); }

u64 Boundary(u32 k) { return k == 0 ? 0 : u64{1} << (k + 4); }

// Bits most significant first into 32-bit words stored little-endian.
class BitWriter {
 public:
  void Put(u32 value, u32 bits) {
    for (u32 i = bits; i-- > 0;) PutBit((value >> i) & 1u);
  }
  void PutBit(u32 bit) {
    if (bits_ % 32 == 0) words_.push_back(0);
    if (bit) words_.back() |= 1u << (31 - bits_ % 32);
    ++bits_;
  }
  // The unary-prefixed unsigned value of the legacy reader: value >> width zeros, a 1, then the
  // low `width` bits.
  void PutUnary(u64 value, u32 width) {
    for (u64 z = value >> width; z > 0; --z) PutBit(0);
    PutBit(1);
    if (width) Put(static_cast<u32>(value & ((u64{1} << width) - 1)), width);
  }
  void AlignByte() {
    while (bits_ % 8) PutBit(0);
  }
  u64 bits() const { return bits_; }
  // The whole bytes written, in stream order (the most significant byte of each word first).
  Bytes StreamBytes() const {
    Bytes out;
    for (u64 i = 0; i < bits_ / 8; ++i) out.push_back(static_cast<std::uint8_t>(words_[i / 4] >> (24 - 8 * (i % 4))));
    return out;
  }
  Bytes Finish() const {
    Bytes out;
    for (u32 w : words_)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    return out;
  }

 private:
  std::vector<u32> words_;
  u64 bits_ = 0;
};

void EncodeBefore3860(BitWriter& w, const Signal& residuals) {
  const std::size_t n = residuals.size();
  std::vector<u32> u(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = Unsigned(residuals[i]);
  for (std::size_t i = 0; i < n && i < 5; ++i) w.PutUnary(u[i], 10);
  if (n <= 5) return;
  u64 sum = 0;
  for (std::size_t i = 0; i < 5; ++i) sum += u[i];
  u32 k = sum < 10 ? 0 : BitLength(sum / 10);
  for (std::size_t i = 5; i < n && i < 64; ++i) {
    w.PutUnary(u[i], k);
    sum += u[i];
    const u64 g = sum / (i + 1);
    k = g < 2 ? 0 : BitLength(g) - 1;
  }
  if (n <= 64) return;
  u32 l = sum < 128 ? 0 : BitLength(sum >> 7);
  auto lower = [](u32 l) { return l == 0 ? u64{0} : u64{1} << (l + 6); };
  auto upper = [](u32 l) { return u64{1} << (l + 7); };
  for (std::size_t i = 64; i < n; ++i) {
    w.PutUnary(u[i], l);
    sum = sum + u[i] - u[i - 64];
    if (sum < lower(l)) {
      while (sum < lower(l)) --l;
    } else if (sum >= upper(l)) {
      while (sum >= upper(l)) ++l;
    }
  }
}

void Encode3860(BitWriter& w, const Signal& residuals, int version) {
  u32 k = 10;
  u64 k_sum = 16384;
  for (std::int32_t r : residuals) {
    const u32 v = Unsigned(r);
    u64 zeros = v >> k;
    if (version > 3880 && zeros >= 16) {
      u32 j = 1;
      while ((v >> (k + 4 * j)) >= 16) ++j;
      k += 4 * j;
      zeros = 16 * j + (v >> k);
    }
    for (u64 z = 0; z < zeros; ++z) w.PutBit(0);
    w.PutBit(1);
    if (k) w.Put(v & static_cast<u32>((u64{1} << k) - 1), k);
    k_sum = static_cast<u32>(k_sum + v - ((k_sum + 8) >> 4));
    if (k_sum < Boundary(k))
      --k;
    else if (k_sum >= Boundary(k + 1))
      ++k;
  }
}

// The range coder of 3900 to 3929, with the byte-output scheme the reader's start and finish
// expect: the first byte is skipped, values are 31 bits below a carry bit, and the two last
// coded bytes are shared with whatever follows.
class RangeSegment {
 public:
  explicit RangeSegment(int version) : version_(version) {}

  void EncodeArray(const Signal& residuals) {
    static const u32 kC[65] = {0,     14824, 28224, 39348, 47855, 53994, 58171, 60926, 62682, 63786, 64463,
                               64878, 65126, 65276, 65365, 65419, 65450, 65469, 65480, 65487, 65491, 65493};
    u32 c[65];
    for (int i = 0; i < 65; ++i) c[i] = i < 21 ? kC[i] : 65472u + i;
    u32 k = 10;
    u32 k_sum = 16384;
    for (std::int32_t r : residuals) {
      const u32 v = Unsigned(r);
      const u32 width = k ? k - 1 : 0;
      if ((v >> width) < 63) {
        Symbol(c, v >> width);
        Value(v & static_cast<u32>((u64{1} << width) - 1), width);
      } else {
        const u32 w = BitLength(v);
        Symbol(c, 63);
        Bits(w, 5);
        Value(v, w);
      }
      k_sum += (v + 1) / 2 - ((k_sum + 16) >> 5);
      if (k_sum < Boundary(k))
        --k;
      else if (k_sum >= Boundary(k + 1))
        ++k;
    }
    Normalise();  // the reader's finish makes the same steps without reading
  }

  // Completes the segment given the two bytes that follow it; when `next0_free` the first may
  // be chosen (it is the next segment's skipped byte) and is returned through next0.
  void Resolve(std::uint8_t* next0, bool next0_free, std::uint8_t next1) {
    u64 v;
    if (next0_free) {
      v = low_ + ((static_cast<u64>(next1 >> 1) - low_) & 127u);
    } else {
      const u64 tail = (static_cast<u64>(*next0) << 7) | static_cast<u64>(next1 >> 1);
      v = low_ + ((tail - low_) & 0x7FFFu);
    }
    if (v >= low_ + range_) throw std::logic_error("range tail does not fit");
    const bool carry = v >= (u64{1} << 31);
    Emit(static_cast<std::uint8_t>(buffer_ + (carry ? 1 : 0)), carry);
    bytes_.push_back(static_cast<std::uint8_t>(v >> 23));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 15));
    if (next0_free) *next0 = static_cast<std::uint8_t>(v >> 7);
  }

  Bytes& bytes() { return bytes_; }

 private:
  void Emit(std::uint8_t byte, bool carry) {
    bytes_.push_back(byte);
    for (; help_ > 0; --help_) bytes_.push_back(carry ? 0x00 : 0xFF);
  }
  void ShiftLow() {
    if (low_ < (0xFFu << 23)) {
      Emit(static_cast<std::uint8_t>(buffer_), false);
      buffer_ = low_ >> 23;
    } else if (low_ & 0x80000000u) {
      Emit(static_cast<std::uint8_t>(buffer_ + 1), true);
      buffer_ = (low_ >> 23) & 0xFFu;
    } else {
      ++help_;
    }
    low_ = (low_ << 8) & 0x7FFFFFFFu;
    range_ <<= 8;
  }
  void Normalise() {
    while (range_ <= (1u << 23)) ShiftLow();
  }
  void Symbol(const u32 (&c)[65], u32 s) {
    Normalise();
    const u32 r = range_ >> 16;
    low_ += r * c[s];
    range_ = r * (c[s + 1] - c[s]);
  }
  void Bits(u32 value, u32 bits) {
    Normalise();
    const u32 r = range_ >> bits;
    low_ += r * value;
    range_ = r;
  }
  void Value(u32 value, u32 width) {
    if (width > 16 && version_ >= 3910) {
      Bits(value & 0xFFFFu, 16);
      Bits(value >> 16, width - 16);
    } else {
      Bits(value, width);
    }
  }

  int version_;
  u32 low_ = 0;
  u32 range_ = 1u << 31;
  u32 buffer_ = 0;  // the skipped first byte, then the byte waiting for a carry
  u32 help_ = 0;    // 0xFF bytes waiting behind it
  Bytes bytes_;
};

bool HasCrc(const LegacyStream& f) { return (f.flags & 2) != 0; }

void WriteCheckBits(BitWriter& w, const LegacyStream& f, const LegacyFrame& frame) {
  if (HasCrc(f)) {
    const bool special = f.version >= 3821 && frame.special != 0;
    w.Put(frame.check | (special ? 0x80000000u : 0u), 32);
    if (special) w.Put(frame.special, 32);
  } else {
    w.PutUnary(frame.check, 30);
  }
}

}  // namespace

std::uint32_t LegacyBlocksPerFrame(int version, int level) {
  if (version >= 3950) return 294912;
  if (version >= 3900 || (version >= 3800 && level == 4000)) return 73728;
  return 9216;
}

Bytes WriteLegacyFile(const LegacyStream& f) {
  const std::size_t frames = f.frames.size();
  std::vector<u64> frame_bits;  // start of each frame in bits from the first frame
  Bytes data;
  if (f.version < 3900) {
    BitWriter w;
    for (const LegacyFrame& frame : f.frames) {
      if (f.version > 3800) w.AlignByte();
      frame_bits.push_back(w.bits());
      WriteCheckBits(w, f, frame);
      for (std::size_t ch = 0; ch < frame.residuals.size(); ++ch) {
        if (f.level == 4000) {
          const bool e = f.version < 3320;
          const auto& a = frame.lag_a[ch];
          const auto& b = frame.lag_b[ch];
          w.Put(static_cast<u32>(a.size() - 1), e ? 4 : 3);
          for (std::size_t j = 0; j < a.size(); ++j) {
            w.Put(static_cast<u32>(a[j]), e ? 6 : 5);
            w.Put(static_cast<u32>(b[j]), e ? 6 : 5);
          }
        }
        if (f.version < 3860)
          EncodeBefore3860(w, frame.residuals[ch]);
        else
          Encode3860(w, frame.residuals[ch], f.version);
      }
    }
    data = w.Finish();
  } else {
    // Byte segments: raw check words and range-coded arrays; a range segment's last two bytes
    // are the first two of the next segment, so the segments are completed back to front.
    struct Segment {
      Bytes raw;
      std::unique_ptr<RangeSegment> range;
      Bytes& bytes() { return range ? range->bytes() : raw; }
    };
    std::vector<Segment> segments;
    std::vector<std::size_t> frame_segment;
    for (const LegacyFrame& frame : f.frames) {
      frame_segment.push_back(segments.size());
      BitWriter w;
      WriteCheckBits(w, f, frame);
      segments.push_back({w.StreamBytes(), nullptr});
      for (const Signal& r : frame.residuals) {
        auto seg = std::make_unique<RangeSegment>(f.version);
        seg->EncodeArray(r);
        segments.push_back({{}, std::move(seg)});
      }
    }
    std::uint8_t end_bytes[2] = {0, 0};
    for (std::size_t i = segments.size(); i-- > 0;) {
      if (!segments[i].range) continue;
      if (i + 1 == segments.size()) {
        segments[i].range->Resolve(&end_bytes[0], false, end_bytes[1]);
      } else {
        Bytes& next = segments[i + 1].bytes();
        segments[i].range->Resolve(&next[0], segments[i + 1].range != nullptr, next[1]);
      }
    }
    // The segments hold bytes in stream order; the file holds little-endian words of them.
    BitWriter packed;
    std::vector<u64> offsets;
    for (auto& s : segments) {
      offsets.push_back(packed.bits());
      for (std::uint8_t byte : s.bytes()) packed.Put(byte, 8);
    }
    data = packed.Finish();
    for (std::size_t seg : frame_segment) frame_bits.push_back(offsets[seg]);
  }
  // Slack so that every read the decoder makes lies inside the file.
  for (int i = 0; i < 8; ++i) data.push_back(0);

  Bytes out = {'M', 'A', 'C', ' '};
  Append16(out, static_cast<u32>(f.version));
  Append16(out, static_cast<u32>(f.level));
  Append16(out, f.flags);
  Append16(out, static_cast<u32>(f.channels));
  Append32(out, static_cast<u32>(f.sample_rate));
  Append32(out, 0);  // WAV header bytes (flag 32: none stored)
  Append32(out, 0);  // terminating bytes
  Append32(out, static_cast<u32>(frames));
  Append32(out, f.final_frame_blocks);
  const bool bit_table = f.version <= 3800;
  const u32 data_start = static_cast<u32>(out.size() + frames * 4 + (bit_table ? frames : 0));
  for (u64 bits : frame_bits) {
    // Up to 3800 a frame is found by its word and the bit inside it; later ones by byte.
    const u64 byte = bit_table ? (bits / 32) * 4 : bits / 8;
    Append32(out, static_cast<u32>(data_start + byte));
  }
  if (bit_table)
    for (u64 bits : frame_bits) out.push_back(static_cast<std::uint8_t>(bits % 32));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes LegacyPCM(const Signal& x, const Signal* y, int bits, int version) {
  Bytes out;
  const std::int64_t offset = (bits == 8 && version > 3830) ? 128 : 0;
  auto put = [&](std::int64_t v) {
    for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<std::uint8_t>((v + offset) >> (8 * b)));
  };
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!y) {
      put(x[i]);
      continue;
    }
    const std::int64_t left = std::int64_t{x[i]} - (*y)[i] / 2;
    put(left);
    put(left + (*y)[i]);
  }
  return out;
}

std::uint32_t AdditiveChecksum(const Signal& x, const Signal* y, int bits) {
  u32 sum = 0;
  auto mag = [](std::int64_t v) { return static_cast<u32>(v < 0 ? -v : v); };
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!y) {
      sum += mag(x[i]);
      continue;
    }
    std::int64_t left = std::int64_t{x[i]} - (*y)[i] / 2;
    std::int64_t right = left + (*y)[i];
    if (bits == 16) {
      left = static_cast<std::int16_t>(left);
      right = static_cast<std::int16_t>(right);
    }
    sum += mag(left) + mag(right);
  }
  return sum;
}

std::uint32_t Crc32(const Bytes& bytes) {
  u32 crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace vxtest
