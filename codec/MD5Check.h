// The check of a file's stored MD5: files of version 3980 and later carry in their descriptor
// an MD5 of the stored WAV header, the frame data, the header block and the seek table.
#pragma once

#include <array>
#include <cstdint>

#include "codec/APEStreamInfo.h"
#include "codec/CIO.h"

namespace APE {

enum class MD5Status {
  kMatch,       // the file's bytes give the stored MD5
  kNotStored,   // nothing to check: a legacy layout, or an MD5 of all zeros
  kMismatch,    // the bytes differ from what was hashed, or some of them are missing
  kReadFailed,  // the source failed to deliver bytes it has
};

struct MD5CheckResult {
  MD5Status status = MD5Status::kNotStored;
  const char* reason = "";  // a sentence saying why, for every status but kMatch
  std::array<std::uint8_t, 16> stored{};
  std::array<std::uint8_t, 16> computed{};  // when the covered bytes could be read
};

// Called after every read with the bytes hashed so far and the total to hash.
using MD5Progress = void (*)(void* context, std::int64_t done, std::int64_t total);

// Hashes the covered parts of the analysed stream's file with large sequential reads and
// compares the result with the descriptor's MD5. The source's position is restored.
// Encoders differ on whether the WAV terminating data follows the frame data into the hash;
// either gives a match.
MD5CheckResult CheckStoredMD5(CIO* io, const CAPEStreamInfo& info, MD5Progress progress = nullptr,
                              void* context = nullptr);

}  // namespace APE
