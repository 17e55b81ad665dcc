// fixturegen: writes one of the fixture library's deterministic test signals as a WAV file
// (the build uses it to make the demo's source audio).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "tools/apeenc/Fixtures.h"

// Builds the whole signal and then the whole WAV file in memory before the output is opened, so a
// failure in a generator leaves no file behind.
int main(int argc, char** argv) {
  CLI::App app{"Write a deterministic test signal as a WAV file"};
  app.allow_windows_style_options(false);  // paths begin with '/' too
  std::string out_path;
  std::string signal = "music";
  double seconds = 10.0;
  // Rate, channels and bits are parsed straight into this struct, so the defaults in the help text
  // are the struct's own.
  vxfix::PcmFormat format;
  std::uint32_t seed = 1;
  bool extensible = false;
  app.add_option("OUT", out_path, "Output WAV file")->required();
  // This list and the chain of comparisons below belong together: a name added only here would
  // fall into the last branch and give pseudo-stereo.
  app.add_option("--signal", signal, "music, square, noise, silence or pseudo-stereo")
      ->check(CLI::IsMember({"music", "square", "noise", "silence", "pseudo-stereo"}))
      ->capture_default_str();
  app.add_option("--seconds", seconds, "Length in seconds")->check(CLI::NonNegativeNumber)->capture_default_str();
  app.add_option("--rate", format.sample_rate, "Sample rate in Hz")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--channels", format.channels, "Channels")->check(CLI::Range(1, 8))->capture_default_str();
  app.add_option("--bits", format.bits, "Bits per sample")
      ->check(CLI::IsMember({8, 16, 24, 32}))
      ->capture_default_str();
  app.add_option("--seed", seed, "Seed of the signal's noise")->capture_default_str();
  app.add_flag("--extensible", extensible, "Write a WAVE_FORMAT_EXTENSIBLE header");
  CLI11_PARSE(app, argc, argv);

  try {
    // Rounds to the nearest block: 0.01 s at 11,025 Hz is 110.25 and gives 110. The option check
    // has already refused negative lengths, which would not convert to an unsigned count; 0 gives
    // a WAV file without audio.
    const auto blocks = std::size_t(seconds * format.sample_rate + 0.5);
    vxfix::Bytes pcm;
    // The seed matters to music, noise and pseudo-stereo only; square and silence are the same for
    // every seed.
    if (signal == "music")
      pcm = vxfix::GenerateMusic(blocks, format, seed);
    else if (signal == "square")
      pcm = vxfix::GenerateSquare(blocks, format);
    else if (signal == "noise")
      pcm = vxfix::GenerateWhiteNoise(blocks, format, seed);
    else if (signal == "silence")
      pcm = vxfix::GenerateSilence(blocks, format);
    else
      pcm = vxfix::GeneratePseudoStereo(blocks, format, seed);
    const vxfix::Bytes wav = vxfix::BuildWav(pcm, format, extensible);
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    // A failed open needs no check of its own: the stream stays in its failed state, the write
    // does nothing, and the check after close reports it.
    out.write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    out.close();
    if (!out) throw vxfix::EncodeError(out_path + ": cannot write");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fixturegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
