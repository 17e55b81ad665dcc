/*
 * Tests the MD5 hasher in two ways: against known digests of short texts, and against itself, by
 * hashing the same bytes whole and in two pieces. Digest takes a text through Update and Final,
 * and Hex turns the 16 result bytes into the lower-case form that the expected values use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/MD5.h"

namespace {

std::string Hex(const std::array<std::uint8_t, 16>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // The high four bits go first, so the byte 0xd4 becomes "d4".
  for (std::uint8_t b : digest) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

std::string Digest(const std::string& text) {
  APE::CMD5 md5;
  md5.Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return Hex(md5.Final());
}

TEST(MD5, TestSuiteOfTheDefinition) {
  const struct {
    const char* text;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.digest, Digest(c.text)) << '"' << c.text << '"';
}

TEST(MD5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  // Lengths around the 64-byte block and the 56-byte padding boundary, fed in two pieces split
  // at every position.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    std::vector<std::uint8_t> bytes(length);
    // The cast keeps the low eight bits. As 37 is odd, no value repeats within 256 bytes, so a
    // lost or swapped byte changes the input.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    APE::CMD5 whole;
    whole.Update(bytes.data(), bytes.size());
    const auto expected = whole.Final();
    // Both ends are included: one of the two pieces is then empty, and an Update of zero bytes
    // must leave the digest unchanged.
    for (std::size_t split = 0; split <= length; ++split) {
      APE::CMD5 pieces;
      pieces.Update(bytes.data(), split);
      pieces.Update(bytes.data() + split, length - split);
      ASSERT_EQ(expected, pieces.Final()) << length << " split at " << split;
    }
  }
}

}  // namespace
