/*
 * Rebuilds a complete WAV file from an APE file held in memory. It opens the decoder, asks it for
 * the sizes, and then appends the stored or generated header, the PCM and the terminating data in
 * that order. Failures are returned in the result instead of ending the test, with opening and
 * reading kept apart.
 */
#include "tests/encoder/DecodeHelper.h"

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "tests/support/DecodeSupport.h"

namespace vxtest {

Decoded DecodeApe(const std::vector<std::uint8_t>& file, std::int32_t chunk) {
  Decoded out;
  const OpenedDecoder opened = OpenDecoder(file);
  // An error from the stream information takes precedence, being the earlier step.
  out.open_error = opened.info_error ? opened.info_error : opened.error;
  if (!opened.decoder) {
    // Ensures that a missing decoder is not reported as success when neither step gave a code.
    if (out.open_error == 0) out.open_error = -1;
    return out;
  }
  APE::IAPEBlockSource* decoder = opened.decoder.get();
  const auto header_bytes = decoder->QueryInfo(APE::kInfoWavHeaderBytes, 0, 0);
  const auto align = decoder->QueryInfo(APE::kInfoBlockAlign, 0, 0);
  const auto terminating = decoder->QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0);
  out.total_blocks = decoder->QueryInfo(APE::kInfoTotalBlocks, 0, 0);
  out.wav.resize(std::size_t(header_bytes));
  if (header_bytes > 0 && decoder->QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(out.wav.data()),
                                             std::intptr_t(header_bytes)) != 0) {
    out.open_error = -2;
    return out;
  }
  const DecodeResult pcm = DecodeAll(decoder, align, chunk, out.total_blocks);
  // Of several read errors only the last is kept, and the PCM is still appended.
  if (!pcm.errors.empty()) out.read_error = pcm.errors.back();
  out.wav.insert(out.wav.end(), pcm.pcm.begin(), pcm.pcm.end());
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(terminating));
  if (terminating > 0 && decoder->QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(tail.data()),
                                            std::intptr_t(terminating)) != 0) {
    out.open_error = -3;
  }
  out.wav.insert(out.wav.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace vxtest
