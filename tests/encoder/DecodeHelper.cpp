#include "tests/encoder/DecodeHelper.h"

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"

namespace vxenc_test {

Decoded DecodeApe(const std::vector<std::uint8_t>& file, std::int32_t chunk) {
  Decoded out;
  APE::CMemoryIO io(file);
  int error = 0;
  auto* info = new APE::CAPEStreamInfo(&io, nullptr, &error);
  APE::APEBlockSourcePtr decoder(APE::CreateDecompressor(info, -1, -1, &error));
  out.open_error = error;
  if (!decoder) {
    if (error == 0) out.open_error = -1;
    return out;
  }
  const auto header_bytes = decoder->QueryInfo(APE::kInfoWavHeaderBytes, 0, 0);
  const auto align = decoder->QueryInfo(APE::kInfoBlockAlign, 0, 0);
  const auto terminating = decoder->QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0);
  out.total_blocks = decoder->QueryInfo(APE::kInfoTotalBlocks, 0, 0);
  out.wav.resize(std::size_t(header_bytes));
  if (header_bytes > 0 &&
      decoder->QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(out.wav.data()), std::intptr_t(header_bytes)) != 0) {
    out.open_error = -2;
    return out;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(align));
  std::int64_t done = 0;
  while (done < out.total_blocks) {
    std::int32_t got = 0;
    const int result = decoder->ReadBlocks(buffer.data(), chunk, &got);
    if (result != 0) out.read_error = result;
    if (got <= 0) break;
    out.wav.insert(out.wav.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got) * align);
    done += got;
  }
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(terminating));
  if (terminating > 0 &&
      decoder->QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(tail.data()), std::intptr_t(terminating)) != 0) {
    out.open_error = -3;
  }
  out.wav.insert(out.wav.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace vxenc_test
