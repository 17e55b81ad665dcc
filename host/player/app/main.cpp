// vxplay: the stand-in player. Plays a file through the plug-in of the installation it sits
// in, as the player does, and writes the PCM to a WAV file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/player/Catalogue.h"
#include "host/player/Player.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "toolkit/SafeOutput.h"

namespace {

void PrintLine(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
}

// Exit code of a wrong command line (beside those of Play and Catalogue).
constexpr int kUsage = 4;

}  // namespace

// Checks the whole command line before the plug-in is loaded, then takes one of two ways:
// Catalogue when properties, fields or stripping are asked for, otherwise Play. Both fill a
// report, and printing is done here from that report. The result of either call becomes the exit
// code unchanged.
int main(int argc, char** argv) {
  // A file-size limit makes a write fail (and the output be removed) instead of killing the
  // player with a partial file under the output's name.
  vxplat::IgnoreFileSizeLimitSignal();
  CLI::App app{
      "Plays an APE, MAC or APL file through the input plug-in, as the player does, into a WAV file.\n"
      "Catalogues and edits it instead with --properties, --set and --strip.\n"
      "Exit codes: 0 played (catalogued), 1 not played (plug-in or file), 2 the output could not be written,\n"
      "3 an edit was refused or not saved, 4 a usage error."};
  app.allow_windows_style_options(false);  // paths begin with '/' too
  app.set_version_flag("--version", std::string("vxplay ") + VODAZ_VERSION);
  std::string input, output, plugin_path, seek, option;
  int chunk = 65536;
  // 0 leaves the reads uncapped, and the readers then do not present themselves as streaming or
  // remote.
  unsigned max_read = 0;
  bool quiet = false, force = false;
  app.add_option("FILE", input, "the file (or web-service request) to play")->required();
  app.add_option("OUT.wav", output,
                 "the WAV file to write (- the standard output); never one of the files played, an existing file "
                 "only with --force");
  app.add_flag("-f,--force", force, "replace an existing output file; write to the standard output when a terminal");
  // The range keeps the chunk positive and, at 1073741824 at most, within the 32-bit count that
  // GetData takes.
  app.add_option("--chunk", chunk, "bytes asked for by each data request (any size, also not whole blocks)")
      ->check(CLI::Range(1, 1 << 30));
  app.add_option("--seek", seek, "seek to this position in milliseconds after opening (as text, as the host sends it)");
  app.add_option("--reader-option", option, "the reader option (information type 33) given before opening");
  app.add_option("--max-read", max_read,
                 "the readers hand out at most this many bytes per read, as network readers do");
  app.add_option("--plugin", plugin_path, "the plug-in library (default: the one of this installation)");
  app.add_flag("-q,--quiet", quiet, "print neither the information nor the reader requests");
  bool properties = false, strip = false;
  std::vector<std::string> fields;
  app.add_flag("--properties", properties, "print every property and the summary instead of playing");
  // One value per --set, so that the file name after it stays the file.
  app.add_option("--set", fields, "FIELD=VALUE: set a tag field (an empty value removes it; repeatable)")
      ->allow_extra_args(false);
  app.add_flag("--strip", strip, "remove every tag from the file (after any --set)");
  // From here on the argument strings are treated as UTF-8; each one meant for the plug-in goes
  // through Utf8ToWide first.
  vxplat::CUtf8Arguments arguments(argc, argv);
  try {
    app.parse(arguments.argc(), arguments.argv());
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as a ParseError. exit prints their text and answers 0,
    // which stays 0; every other parse error becomes 4 in place of the library's own code.
    return app.exit(e) == 0 ? vxhost::kPlayed : kUsage;
  }
  // All fields are checked before the first is set, so one malformed --set leaves the file
  // untouched. The split further down relies on the "=" found here.
  for (const std::string& field : fields)
    if (field.find('=') == std::string::npos) {
      PrintLine(stderr, "vxplay: --set needs FIELD=VALUE, not " + field);
      return kUsage;
    }
  // Refused rather than ignored, because no WAV file would be written in this mode. Options such
  // as --seek or --chunk are accepted beside the edits but have no effect on them.
  if (!output.empty() && (properties || strip || !fields.empty())) {
    PrintLine(stderr, "vxplay: OUT.wav is for playing, not with --properties, --set or --strip");
    return kUsage;
  }

  vxhost::CPluginLibrary plugin;
  std::string error;
  const std::u16string library =
      plugin_path.empty() ? vxhost::CPluginLibrary::InstalledPath() : vxplat::Utf8ToWide(plugin_path);
  // A library that does not load gives the same exit code, 1, as a file that does not play.
  if (!plugin.Load(library, &error)) {
    PrintLine(stderr, "vxplay: " + error);
    return vxhost::kNotPlayed;
  }

  if (properties || strip || !fields.empty()) {
    vxhost::CatalogueOptions catalogue;
    catalogue.path = vxplat::Utf8ToWide(input);
    catalogue.properties = properties;
    catalogue.strip = strip;
    for (const std::string& field : fields) {
      // Splits at the first "=", so "Comment=a=b" sets Comment to "a=b", and "Year=" passes an
      // empty value.
      const std::size_t equals = field.find('=');
      catalogue.fields.emplace_back(vxplat::Utf8ToWide(field.substr(0, equals)),
                                    vxplat::Utf8ToWide(field.substr(equals + 1)));
    }
    vxhost::CatalogueReport report;
    const int result = vxhost::Catalogue(plugin, catalogue, &report);
    // Printed whatever the result was: properties already read still appear when a later edit
    // fails.
    for (const auto& [name, value] : report.properties)
      PrintLine(stdout, vxplat::WideToUtf8(name.c_str()) + ": " + vxplat::WideToUtf8(value.c_str()));
    // The summary's lines end in CR LF; printed as text lines they get the platform's own ends.
    std::string summary = vxplat::WideToUtf8(report.summary.c_str());
    summary.erase(std::remove(summary.begin(), summary.end(), '\r'), summary.end());
    std::fputs(summary.c_str(), stdout);
    // Each refused field gets its own line, followed by the general error, since a refusal also
    // makes the result kNotSaved.
    for (const std::u16string& field : report.refused)
      PrintLine(stderr, "vxplay: the plug-in refused " + vxplat::WideToUtf8(field.c_str()));
    if (result != vxhost::kCatalogued) PrintLine(stderr, "vxplay: " + report.error);
    return result;
  }

  vxhost::PlayOptions options;
  options.path = vxplat::Utf8ToWide(input);
  options.output = vxplat::Utf8ToWide(output);
  options.chunk = chunk;
  // Decided by the text and not by its number, so "--seek 0" does send a seek to the source.
  options.seek = !seek.empty();
  options.seek_ms = vxplat::Utf8ToWide(seek);
  options.reader_option = !option.empty();
  options.option = vxplat::Utf8ToWide(option);
  options.max_read = max_read;
  options.force = force;
  vxhost::PlayReport report;
  // Ctrl+C, a termination request or a closed terminal removes the output being written.
  vxplat::CatchInterrupts();
  int result = vxhost::kNotPlayed;
  try {
    result = vxhost::Play(plugin, options, &report);
  } catch (const vxout::Interrupted&) {
    // Play has been unwound by this point, so its output file object is already destroyed.
    // Flushing puts out any buffered standard output before the process ends.
    std::fflush(stdout);
    PrintLine(stderr, "vxplay: interrupted");
    vxplat::ExitInterrupted();
  }
  if (!quiet) {
    // Also shown after a failure, because Play hands over the log on every return; the requests
    // tell which files the plug-in tried.
    for (const std::string& line : report.requests) PrintLine(stdout, "reader " + line);
    for (const auto& [type, text] : report.info)
      PrintLine(stdout, "info " + std::to_string(type) + ": " + vxplat::WideToUtf8(text.c_str()));
    if (result == vxhost::kPlayed) PrintLine(stdout, "played " + std::to_string(report.pcm_bytes) + " bytes");
  }
  // The error is printed even with --quiet, which silences only the information above.
  if (result != vxhost::kPlayed) PrintLine(stderr, "vxplay: " + report.error);
  return result;
}
