// fixturegen: writes one of the fixture library's deterministic test signals as a WAV file
// (the build uses it to make the demo's source audio).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "toolkit/SafeOutput.h"
#include "tools/apeenc/Fixtures.h"

namespace {

// std::stod stops quietly at the first character it cannot use, so the count of characters used is
// compared with the length: "3dB" stops after 1 of 3 and is refused. Text without a leading number
// makes std::stod itself throw, which main reports as well.
double Number(const std::string& text) {
  std::size_t used = 0;
  const double value = std::stod(text, &used);
  if (used != text.size()) throw vxfix::EncodeError("not a number: " + text);
  return value;
}

// A non-empty sequence replaces seconds and level altogether. The channel levels still apply on
// top of each segment.
vxfix::Bytes Sine(const vxfix::PcmFormat& format, double hz, double seconds, double level, double phase_degrees,
                  const std::vector<std::string>& sequence, const std::vector<std::string>& channel_levels) {
  std::vector<vxfix::ToneSegment> segments;
  for (const std::string& item : sequence) {
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) throw vxfix::EncodeError("--sequence takes SECONDS:DBFS, not " + item);
    // "2:-23" becomes two seconds at -23 dBFS.
    segments.push_back({Number(item.substr(0, colon)), Number(item.substr(colon + 1))});
  }
  // Without a sequence the tone is a single segment, so GenerateTone() has one path for both
  // cases.
  if (segments.empty()) segments.push_back({seconds, level});
  std::vector<double> channels;
  // "off" becomes the marker level that GenerateTone() turns into exact zeros. Other entries are
  // dB added to the segment's level: -6 on a -23 segment plays at -29.
  for (const std::string& item : channel_levels)
    channels.push_back(item == "off" ? vxfix::kSilentChannel : Number(item));
  if (channels.empty()) channels.push_back(0.0);
  // GenerateTone() takes radians, so 90 degrees becomes pi/2 and the tone starts at its positive
  // peak.
  return vxfix::GenerateTone(format, hz, segments, channels, phase_degrees * 3.14159265358979323846 / 180.0);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Write a deterministic test signal as a WAV file"};
  app.allow_windows_style_options(false);  // paths begin with '/' too
  std::string out_path;
  std::string signal = "music";
  double seconds = 10.0;
  // The options below write straight into these fields, and the values they hold now are the
  // defaults shown in the help.
  vxfix::PcmFormat format;
  std::uint32_t seed = 1;
  bool extensible = false;
  app.add_option("OUT", out_path, "Output WAV file")->required();
  app.add_option("--signal", signal, "music, square, noise, silence, pseudo-stereo, sine or impulse")
      ->check(CLI::IsMember({"music", "square", "noise", "silence", "pseudo-stereo", "sine", "impulse"}))
      ->capture_default_str();
  // The loudness signals: a sine at a level (or a sequence of levels), per-channel levels, a
  // single sample.
  double frequency = 1000.0;
  // Shared by sine and impulse, the other signals ignore it.
  double level = -23.0;
  double phase_degrees = 0.0;
  std::vector<std::string> sequence;
  std::vector<std::string> channel_levels;
  app.add_option("--frequency", frequency, "sine: frequency in Hz")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--level", level, "sine: peak level in dBFS; impulse: the sample's level")->capture_default_str();
  app.add_option("--phase", phase_degrees, "sine: starting phase in degrees")->capture_default_str();
  // The comma splits the list into items here, and Sine() splits each item at its colon:
  // "2:-23,3:-40" makes two segments.
  app.add_option("--sequence", sequence,
                 "sine: SECONDS:DBFS segments one after another (instead of --seconds, --level)")
      ->delimiter(',');
  app.add_option("--channel-levels", channel_levels,
                 "sine: dB added per channel, comma-separated (the last repeats; off: silent)")
      ->delimiter(',');
  app.add_option("--seconds", seconds, "Length in seconds")->check(CLI::NonNegativeNumber)->capture_default_str();
  app.add_option("--rate", format.sample_rate, "Sample rate in Hz")->check(CLI::PositiveNumber)->capture_default_str();
  // The limits here and for the bits are the ones the generators check again, so a bad format is
  // refused as a usage error before any work starts.
  app.add_option("--channels", format.channels, "Channels")->check(CLI::Range(1, 8))->capture_default_str();
  app.add_option("--bits", format.bits, "Bits per sample")
      ->check(CLI::IsMember({8, 16, 24, 32}))
      ->capture_default_str();
  app.add_option("--seed", seed, "Seed of the signal's noise")->capture_default_str();
  app.add_flag("--extensible", extensible, "Write a WAVE_FORMAT_EXTENSIBLE header");
  CLI11_PARSE(app, argc, argv);

  try {
    // Rounded to the nearest block: 0.5 s at 11025 Hz is 5512.5 and gives 5513. The sine does not
    // use this count, since GenerateTone() works out its length from the segments.
    const auto blocks = std::size_t(seconds * format.sample_rate + 0.5);
    vxfix::Bytes pcm;
    // The option's check admits only the listed names, so the last branch can only be
    // pseudo-stereo. A name added to that list needs its own branch here, or it would silently
    // produce pseudo-stereo. The impulse sits at blocks / 2, and with no blocks its output is
    // empty.
    if (signal == "music")
      pcm = vxfix::GenerateMusic(blocks, format, seed);
    else if (signal == "square")
      pcm = vxfix::GenerateSquare(blocks, format);
    else if (signal == "noise")
      pcm = vxfix::GenerateWhiteNoise(blocks, format, seed);
    else if (signal == "silence")
      pcm = vxfix::GenerateSilence(blocks, format);
    else if (signal == "impulse")
      pcm = vxfix::GenerateImpulse(blocks, format, level, blocks / 2);
    else if (signal == "sine")
      pcm = Sine(format, frequency, seconds, level, phase_degrees, sequence, channel_levels);
    else
      pcm = vxfix::GeneratePseudoStereo(blocks, format, seed);
    // The generators return bare sample bytes, and the header must be built from the same format
    // that they were given.
    const vxfix::Bytes wav = vxfix::BuildWav(pcm, format, extensible);
    vxout::OutputPolicy replace;  // a fixture generator replaces its output, never partly
    replace.force = true;
    // The empty braces stand where apeenc passes its input's identity, as there is no input file
    // to protect here.
    vxout::WriteWholeFile(out_path, wav.data(), wav.size(), {}, replace);
  } catch (const std::exception& e) {
    // Bad numbers in --sequence or --channel-levels surface here, since they are parsed only after
    // the command line was accepted.
    std::fprintf(stderr, "fixturegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
