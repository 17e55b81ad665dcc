// Test helper: whether the PCM of WAV files, one after another, is byte for byte the PCM of a
// whole file from a byte offset to its end (the tracks split from an image, or what a player
// gave after a seek).
//   pcm_check WHOLE.wav OFFSET PART.wav...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf.h"

namespace {

std::uint32_t Le32(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The whole file (names in UTF-8, as the tools take them on both platforms).
std::vector<char> ReadAll(const char* path) {
  std::vector<char> bytes;
  const std::u16string name = vxplat::Utf8ToWide(path);
  const vxplat::FileHandle file =
      vxplat::FileOpen(name.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  if (file == vxplat::kInvalidFile) return bytes;
  char chunk[1 << 16];
  std::uint32_t got = 0;
  while (vxplat::FileRead(file, chunk, sizeof chunk, &got) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  vxplat::FileClose(file);
  return bytes;
}

// The bytes of the data chunk, or false.
bool Pcm(const char* path, std::vector<char>* pcm) {
  const std::vector<char> b = ReadAll(path);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    std::fprintf(stderr, "pcm_check: %s is not a WAV file\n", path);
    return false;
  }
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = Le32(b, at + 4);
    if (std::memcmp(b.data() + at, "data", 4) == 0) {
      const std::size_t end = at + 8 + size;
      if (end > b.size()) break;
      pcm->assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8), b.begin() + static_cast<std::ptrdiff_t>(end));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  std::fprintf(stderr, "pcm_check: %s has no complete data chunk\n", path);
  return false;
}

}  // namespace

int main(int original_argc, char** original_argv) {
  vxplat::CUtf8Arguments arguments(original_argc, original_argv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  if (argc < 4) {
    std::fprintf(stderr, "usage: pcm_check WHOLE.wav OFFSET PART.wav...\n");
    return 2;
  }
  std::vector<char> whole;
  if (!Pcm(argv[1], &whole)) return 1;
  const std::size_t offset = std::strtoull(argv[2], nullptr, 10);
  if (offset > whole.size()) {
    std::fprintf(stderr, "pcm_check: offset %zu is past the %zu bytes of %s\n", offset, whole.size(), argv[1]);
    return 1;
  }
  std::size_t at = offset;
  for (int i = 3; i < argc; ++i) {
    std::vector<char> part;
    if (!Pcm(argv[i], &part)) return 1;
    if (part.size() > whole.size() - at) {
      std::fprintf(stderr, "pcm_check: %s runs past the end of %s\n", argv[i], argv[1]);
      return 1;
    }
    for (std::size_t k = 0; k < part.size(); ++k)
      if (part[k] != whole[at + k]) {
        std::fprintf(stderr, "pcm_check: %s differs at its byte %zu (byte %zu of %s)\n", argv[i], k, at + k, argv[1]);
        return 1;
      }
    at += part.size();
  }
  if (at != whole.size()) {
    std::fprintf(stderr, "pcm_check: the parts end at byte %zu of the %zu of %s\n", at, whole.size(), argv[1]);
    return 1;
  }
  return 0;
}
