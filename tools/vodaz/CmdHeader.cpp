// vodaz header: the canonical WAV header the plug-in builds for a PCM format.
#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/WaveHeader.h"
#include "tools/vodaz/Command.h"

namespace {

// Prints, as a hex dump, the 44-byte WAV header that the codec library builds for a format given
// on the command line. The option parser fills one options object within its ranges, and the
// callback hands it to the printing code. That code first checks that the derived sizes fit 32
// bits, then has the format filled before the header, since the header is built from the format.
struct HeaderOptions {
  int rate = 44100;
  int bits = 16;
  int channels = 2;
  unsigned data_bytes = 0;
  unsigned terminating_bytes = 0;
};

void PrintHeader(const HeaderOptions& o) {
  // The header's 32-bit fields: values that do not fit would wrap into a header that lies.
  const std::uint64_t riff = std::uint64_t{o.data_bytes} + o.terminating_bytes + 36;
  // The sum is taken in 64 bits so an overflow shows: 4294967259 data bytes give exactly
  // 4294967295 and pass, one more byte is refused.
  if (riff > 0xFFFFFFFFu)
    vodaz_cli::Fail("the RIFF size (data + terminating bytes + 36 = " + std::to_string(riff) +
                    ") does not fit the header's 32 bits");
  // Each factor is widened before multiplying. 16-bit stereo at 44100 Hz gives 2 * 2 * 44100 =
  // 176400.
  const std::uint64_t per_second = std::uint64_t(o.bits / 8) * std::uint64_t(o.channels) * std::uint64_t(o.rate);
  if (per_second > 0xFFFFFFFFu)
    vodaz_cli::Fail("the bytes per second (rate x block align = " + std::to_string(per_second) +
                    ") do not fit the header's 32 bits");
  VXWaveFormatEx format{};
  // The narrowing casts lose nothing, because the options allow at most 32 bits and 32 channels.
  APE::FillWaveFormatEx(&format, o.rate, static_cast<std::int16_t>(o.bits), static_cast<std::int16_t>(o.channels));
  VXWaveHeader header{};
  APE::FillWaveHeader(&header, o.data_bytes, &format, o.terminating_bytes);
  vodaz_cli::Out("WAV header for %d Hz, %d bits, %s, %s:\n", o.rate, o.bits,
                 vodaz_cli::Count(o.channels, "channel").c_str(), vodaz_cli::Count(o.data_bytes, "data byte").c_str());
  vodaz_cli::Out("  block align %u, %u bytes per second\n", format.block_align, format.avg_bytes_per_sec);
  // Rows start at 0, 16 and 32; the inner bound of 44 cuts the last one to 12 bytes.
  for (int row = 0; row < 44; row += 16) {
    vodaz_cli::Out("  %04x ", row);
    for (int i = row; i < row + 16 && i < 44; ++i) vodaz_cli::Out(" %02x", header.bytes[i]);
    vodaz_cli::Out("\n");
  }
}

const bool registered =
    vodaz_cli::RegisterCommand("header", "Print the WAV header built for a PCM format", [](CLI::App* cmd) {
      auto options = std::make_shared<HeaderOptions>();
      cmd->add_option("--rate", options->rate, "Sample rate in Hz")
          ->capture_default_str()
          ->check(CLI::Range(1, 2147483647));
      cmd->add_option("--bits", options->bits, "Bits per sample")
          ->capture_default_str()
          ->check(CLI::IsMember({8, 16, 24, 32}));
      cmd->add_option("--channels", options->channels, "Channels")->capture_default_str()->check(CLI::Range(1, 32));
      cmd->add_option("--data-bytes", options->data_bytes, "PCM data bytes")->capture_default_str();
      cmd->add_option("--terminating-bytes", options->terminating_bytes, "Bytes after the data chunk")
          ->capture_default_str();
      // The lambda holds its own shared pointer, so the options outlive this registration
      // function.
      cmd->callback([options] { PrintHeader(*options); });
    });

}  // namespace
