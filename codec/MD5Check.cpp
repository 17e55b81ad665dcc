/*
 * Recomputes the MD5 of an analysed stream's file and compares it with the 16 bytes in the
 * descriptor. CheckStoredMD5 turns the descriptor's section sizes into file offsets, and Hasher
 * streams those ranges through one shared buffer into one or two digests. Hashing does not follow
 * file order: the WAV header and frames go first, then the header block and seek table that
 * precede them in the file. A second digest covers the variant that includes terminating data,
 * without reading the frames twice.
 */
#include "codec/MD5Check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/ByteOrder.h"
#include "codec/MD5.h"

namespace APE {
namespace {

constexpr std::int64_t kReadBytes = 1 << 20;

struct Hasher {
  CIO* io;
  std::uint8_t* buffer;
  MD5Progress progress;
  void* context;
  std::int64_t done = 0;
  std::int64_t total = 0;

  // Feeds `bytes` bytes from `offset` into every digest given; false on a short or failed read.
  bool Hash(std::int64_t offset, std::int64_t bytes, CMD5* first, CMD5* second) {
    if (bytes <= 0) return true;
    if (io->SeekTo(offset, kSeekBegin) != kIOSuccess) return false;
    while (bytes > 0) {
      const auto want = static_cast<std::uint32_t>(std::min(bytes, kReadBytes));
      std::uint32_t got = 0;
      io->Read(buffer, want, &got);
      // The byte count alone decides failure: a partial read is hashed and the loop asks for the
      // rest, while a count above the request would run past the buffer.
      if (got == 0 || got > want) return false;
      first->Update(buffer, got);
      if (second) second->Update(buffer, got);
      bytes -= got;
      done += got;
      if (progress) progress(context, done, total);
    }
    return true;
  }
};

}  // namespace

MD5CheckResult CheckStoredMD5(CIO* io, const CAPEStreamInfo& info, MD5Progress progress, void* context) {
  MD5CheckResult result;
  const StreamInfoRecord& r = info.record();
  if (!io || !info.IsAnalysed()) {
    result.reason = "the stream was not analysed";
    return result;
  }
  if (r.version < 3980) {
    result.reason = "files before version 3.98 store no MD5";
    return result;
  }
  const std::uint8_t* d = info.descriptor().data();
  std::memcpy(result.stored.data(), d + 36, 16);
  if (std::all_of(result.stored.begin(), result.stored.end(), [](std::uint8_t b) { return b == 0; })) {
    result.reason = "the stored MD5 is all zeros (the encoder wrote none)";
    return result;
  }

  const std::int64_t descriptor_bytes = GetLE32(d + 8);
  const std::int64_t header_bytes = GetLE32(d + 12);
  const std::int64_t seek_bytes = GetLE32(d + 16);
  const std::int64_t wav_header_bytes = GetLE32(d + 20);
  // A high half with its top bit set makes this negative, which the test below rejects.
  const std::int64_t frame_bytes = static_cast<std::int64_t>(GetLE32(d + 24)) | (std::int64_t{GetLE32(d + 28)} << 32);
  const std::int64_t terminating_bytes = GetLE32(d + 32);  // as far as the file holds them
  const std::int64_t header_start = std::int64_t{r.junk_header_bytes} + descriptor_bytes;
  const std::int64_t wav_start = header_start + header_bytes + seek_bytes;
  // With no junk, a descriptor of 52 bytes, a header of 24, a seek table of 400 and a WAV header
  // of 44, header_start is 52, wav_start 476 and the frames begin at 520.
  const std::int64_t frames_end = wav_start + wav_header_bytes + frame_bytes;
  const std::int64_t size = io->GetSize();
  if (frame_bytes < 0 || frames_end > size) {
    result.status = MD5Status::kMismatch;
    result.reason = "the file is shorter than the data its MD5 covers";
    return result;
  }

  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kReadBytes]);
  if (!buffer) {
    result.status = MD5Status::kReadFailed;
    result.reason = "out of memory";
    return result;
  }
  const std::int64_t position = io->GetPosition();
  Hasher hasher{io, buffer.get(), progress, context};
  hasher.total = frames_end - wav_start + terminating_bytes + header_bytes + seek_bytes;
  CMD5 plain;
  bool read = hasher.Hash(wav_start, frames_end - wav_start, &plain, nullptr);
  // The two variants share everything up to here, so the running state is copied before the
  // terminating data goes into the copy only.
  CMD5 with_terminating = plain;
  const bool has_terminating = terminating_bytes > 0;
  if (read && has_terminating) read = hasher.Hash(frames_end, terminating_bytes, &with_terminating, nullptr);
  if (read)
    read = hasher.Hash(header_start, header_bytes + seek_bytes, &plain, has_terminating ? &with_terminating : nullptr);
  // Runs before the result is tested, so a failed read restores the position too.
  io->SeekTo(position, kSeekBegin);
  if (!read) {
    result.status = MD5Status::kReadFailed;
    result.reason = "the file could not be read";
    return result;
  }
  result.computed = plain.Final();
  // On a mismatch, computed keeps the digest without terminating data.
  if (result.computed != result.stored && has_terminating) {
    const auto alternative = with_terminating.Final();
    if (alternative == result.stored) result.computed = alternative;
  }
  if (result.computed == result.stored) {
    result.status = MD5Status::kMatch;
    return result;
  }
  result.status = MD5Status::kMismatch;
  result.reason = "the stored MD5 does not match the file's contents";
  return result;
}

}  // namespace APE
