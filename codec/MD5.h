// MD5 (RFC 1321). The descriptor of current-layout files holds one over the stored WAV header,
// the frame data, the header block and the seek table, in that order (MD5Check.h checks it;
// the fixture encoder writes it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace APE {

class CMD5 {
 public:
  CMD5();
  void Update(const std::uint8_t* data, std::size_t size);
  std::array<std::uint8_t, 16> Final();

 private:
  void Block(const std::uint8_t* p);

  std::uint32_t state_[4];
  std::uint64_t bytes_ = 0;
  std::uint8_t pending_[64];
  std::size_t pending_size_ = 0;
};

}  // namespace APE
