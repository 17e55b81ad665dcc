#include "codec/MD5.h"

#include <bit>
#include <cstring>
#include <utility>

namespace APE {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kRotate[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                             4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// One of the 64 steps, unrolled at compile time so that every index, constant and rotation is
// fixed. The steps form one serial chain through b, so each is written to put the least work
// after b: a + constant + message word does not wait for b, and the rounds' functions take
// their cheaper equivalent forms with b as late as possible (the second round's as a sum of
// two disjoint masks, one of which does not need b).
template <int I>
inline void Step(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* m) {
  std::uint32_t early;  // the part of the sum ready before b
  std::uint32_t f;      // the part that needs b
  if constexpr (I < 16) {
    early = a + kSine[I] + m[I];
    f = d ^ (b & (c ^ d));
  } else if constexpr (I < 32) {
    // (b & d) | (c & ~d): the masks are disjoint, so their sum is the same.
    early = a + kSine[I] + m[(5 * I + 1) % 16] + (c & ~d);
    f = b & d;
  } else if constexpr (I < 48) {
    early = a + kSine[I] + m[(3 * I + 5) % 16];
    f = b ^ (c ^ d);
  } else {
    early = a + kSine[I] + m[(7 * I) % 16];
    f = c ^ (b | ~d);
  }
  const std::uint32_t next = b + std::rotl(early + f, kRotate[I]);
  a = d;
  d = c;
  c = b;
  b = next;
}

template <std::size_t... I>
inline void Rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* m,
                   std::index_sequence<I...>) {
  (Step<static_cast<int>(I)>(a, b, c, d, m), ...);
}

}  // namespace

CMD5::CMD5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void CMD5::Block(const std::uint8_t* p) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 | std::uint32_t(p[4 * i + 2]) << 16 |
           std::uint32_t(p[4 * i + 3]) << 24;
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  Rounds(a, b, c, d, m, std::make_index_sequence<64>());
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void CMD5::Update(const std::uint8_t* data, std::size_t size) {
  bytes_ += size;
  while (size > 0) {
    if (pending_size_ == 0 && size >= 64) {
      Block(data);
      data += 64;
      size -= 64;
      continue;
    }
    const std::size_t n = size < 64 - pending_size_ ? size : 64 - pending_size_;
    std::memcpy(pending_ + pending_size_, data, n);
    pending_size_ += n;
    data += n;
    size -= n;
    if (pending_size_ == 64) {
      Block(pending_);
      pending_size_ = 0;
    }
  }
}

std::array<std::uint8_t, 16> CMD5::Final() {
  const std::uint64_t bits = bytes_ * 8;
  const std::uint8_t one = 0x80;
  Update(&one, 1);
  const std::uint8_t zero = 0;
  while (pending_size_ != 56) Update(&zero, 1);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = std::uint8_t(bits >> (8 * i));
  Update(length, 8);
  std::array<std::uint8_t, 16> out;
  for (int i = 0; i < 16; ++i) out[std::size_t(i)] = std::uint8_t(state_[i / 4] >> (8 * (i % 4)));
  return out;
}

}  // namespace APE
