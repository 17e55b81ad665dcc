// apeenc: encodes a WAV file into a version 3990 APE file (the project's fixture encoder).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit/SafeOutput.h"
#include "tools/apeenc/Fixtures.h"

namespace {

vxfix::Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw vxfix::EncodeError(path + ": cannot open");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  vxfix::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw vxfix::EncodeError(path + ": read failed");
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Encode a WAV file into a Monkey's Audio file (version 3.99), for test fixtures"};
  app.allow_windows_style_options(false);  // paths begin with '/' too
  std::string in_path, out_path;
  int level = 2000;
  // 0 means that --frame-blocks was not given. The option's range starts at 1, so a user cannot
  // enter it.
  std::uint32_t frame_blocks = 0;
  bool no_wav_header = false;
  std::vector<std::string> tags;
  app.add_option("IN", in_path, "Input WAV file (PCM or WAVE_FORMAT_EXTENSIBLE)")->required();
  app.add_option("OUT", out_path, "Output APE file")->required();
  app.add_option("--level", level, "Compression level")
      ->check(CLI::IsMember({1000, 2000, 3000, 4000, 5000}))
      ->capture_default_str();
  app.add_option("--frame-blocks", frame_blocks, "Blocks per frame (default: the level's)")
      ->check(CLI::Range(1u, 10000000u));
  app.add_flag("--no-wav-header", no_wav_header, "Do not store the WAV header (format flag 32)");
  // Each --tag takes exactly one value, so a file name after it is not swallowed, and TakeAll
  // gathers the repeats in order.
  app.add_option("--tag", tags, "APEv2 text item KEY=VALUE (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Returns from main here on --help or a usage error, before a file is touched.
  CLI11_PARSE(app, argc, argv);

  try {
    vxfix::EncodeOptions options;
    options.level = level;
    options.blocks_per_frame = frame_blocks;
    options.store_wav_header = !no_wav_header;
    for (const std::string& tag : tags) {
      // Splits at the first '=', so a value may hold more of them: A=B=C gives key A and value
      // B=C. An empty value passes, an empty key does not.
      const auto eq = tag.find('=');
      if (eq == std::string::npos || eq == 0) throw vxfix::EncodeError("--tag needs KEY=VALUE, got \"" + tag + "\"");
      options.tags.emplace_back(tag.substr(0, eq), tag.substr(eq + 1));
    }
    // The whole result is built in memory before the output is written, so an unreadable input or
    // a failed encode leaves an existing output as it was.
    const vxfix::Bytes ape = vxfix::EncodeWav(ReadAll(in_path), options);
    // A fixture generator replaces its output, but never its input, and leaves nothing partial.
    vxout::OutputPolicy replace;
    replace.force = true;
    vxout::WriteWholeFile(out_path, ape.data(), ape.size(), vxout::IdentifyInput(in_path), replace);
  } catch (const std::exception& e) {
    // EncodeError and errors from the output step both end here, as one line and exit code 1.
    std::fprintf(stderr, "apeenc: %s\n", e.what());
    return 1;
  }
  return 0;
}
