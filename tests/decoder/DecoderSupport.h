// Opening APE bytes through the factory and decoding them, for the decoder tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"

namespace vxtest {

// A CIO over memory that records where the codec seeks (to see re-reads of a frame).
class CRecordingIO final : public APE::CIO {
 public:
  explicit CRecordingIO(std::vector<std::uint8_t> bytes) : inner_(std::move(bytes)) {}
  VX_IMPLEMENT_DESTROY(CRecordingIO)
  int Open(const char16_t* n, bool r) override { return inner_.Open(n, r); }
  int Close() override { return inner_.Close(); }
  int Read(void* b, std::uint32_t n, std::uint32_t* got) override { return inner_.Read(b, n, got); }
  int Write(const void* b, std::uint32_t n, std::uint32_t* w) override { return inner_.Write(b, n, w); }
  int Seek() override {
    // The codec stores its target in this object's fields, not in those of inner_, so the values
    // have to be handed over; inner_.Seek() would go by its own.
    inner_.SeekTo(pending_seek_position, seek_origin);
    seeks.push_back(inner_.GetPosition());
    return 0;
  }
  int Create(const char16_t* n) override { return inner_.Create(n); }
  int Delete() override { return inner_.Delete(); }
  int SetEOF() override { return inner_.SetEOF(); }
  std::int64_t GetPosition() override { return inner_.GetPosition(); }
  std::int64_t GetSize() override { return inner_.GetSize(); }
  int GetName(char16_t* b) override { return inner_.GetName(b); }

  std::vector<std::int64_t> seeks;  // absolute positions after each seek

 private:
  APE::CMemoryIO inner_;
};

struct OpenedDecoder {
  // Declared before decoder so that it is destroyed after it: the decoder reads through this
  // object by a plain pointer.
  std::unique_ptr<CRecordingIO> io;
  APE::APEBlockSourcePtr decoder;
  // A start value that no test expects, so an error left unset stands out.
  int info_error = -12345;
  int error = -12345;
  std::int64_t block_align = 0;
};

inline OpenedDecoder OpenDecoder(const std::vector<std::uint8_t>& bytes, std::int32_t start = -1,
                                 std::int32_t finish = -1) {
  OpenedDecoder o;
  o.io = std::make_unique<CRecordingIO>(bytes);
  auto* info = new APE::CAPEStreamInfo(o.io.get(), nullptr, &o.info_error);
  o.block_align = info->QueryInfo(APE::kInfoBlockAlign);
  // CreateDecompressor wants 0 on entry; a non-zero value makes it destroy info and return null.
  o.error = 0;
  if (o.info_error) {
    // Until the factory takes it, info belongs to this function. The caller sees a null decoder,
    // error 0 and the reason in info_error.
    delete info;
    return o;
  }
  o.decoder.reset(APE::CreateDecompressor(info, start, finish, &o.error));
  return o;
}

struct DecodeResult {
  std::vector<std::uint8_t> pcm;
  std::vector<int> errors;  // every non-zero ReadBlocks result, in order
  int calls = 0;
};

// Reads until a call delivers nothing, `chunk` blocks per call.
inline DecodeResult DecodeAll(APE::IAPEBlockSource* decoder, std::int64_t block_align, std::int32_t chunk = 4096,
                              std::int64_t max_blocks = 1 << 26) {
  DecodeResult r;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk * block_align));
  std::int64_t total = 0;
  for (;;) {
    std::int32_t got = 0;
    const int e = decoder->ReadBlocks(buffer.data(), chunk, &got);
    ++r.calls;
    // An error does not end the loop, since a damaged frame reports one and still delivers silent
    // blocks.
    if (e) r.errors.push_back(e);
    if (got <= 0) break;
    r.pcm.insert(r.pcm.end(), buffer.begin(), buffer.begin() + got * block_align);
    total += got;
    // Tested after the append, so the result can pass max_blocks by up to chunk - 1 blocks.
    if (total >= max_blocks) break;
  }
  return r;
}

}  // namespace vxtest
