// The fixture tools' WAV reader over arbitrary bytes: it either refuses the file with its own
// error or splits it into header, whole blocks of audio and trailing bytes that put together
// give the file back, and a file rebuilt from those parts reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/apeenc/Fixtures.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vxfix::Bytes file(data, data + size);
  vxfix::WavFile wav;
  try {
    wav = vxfix::ParseWav(file);
  } catch (const vxfix::EncodeError&) {
    return 0;
  }
  const vxfix::PcmFormat& format = wav.format;
  Check(format.channels >= 1 && format.channels <= 8 && format.sample_rate >= 1);
  Check(format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
  Check(wav.pcm.size() % format.BlockAlign() == 0);
  Check(wav.header.size() + wav.pcm.size() + wav.trailing.size() == file.size());
  vxfix::Bytes joined = wav.header;
  joined.insert(joined.end(), wav.pcm.begin(), wav.pcm.end());
  joined.insert(joined.end(), wav.trailing.begin(), wav.trailing.end());
  Check(joined == file);

  const vxfix::WavFile again = vxfix::ParseWav(vxfix::BuildWav(wav.pcm, format, size % 2 == 1, wav.trailing));
  Check(again.pcm == wav.pcm && again.trailing == wav.trailing);
  Check(again.format.channels == format.channels && again.format.bits == format.bits &&
        again.format.sample_rate == format.sample_rate);
  return 0;
}
