// vodaz: play, inspect and verify Monkey's Audio files from the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cpu.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/Manual.h"

#ifndef VODAZ_VERSION
#define VODAZ_VERSION "0"
#endif

namespace {

// The first argument that is not an option names the subcommand.
const char* UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return nullptr;
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->get_name() == argv[1]) return nullptr;
  return argv[1];
}

// The compiler and the processor features the decoder uses here (VODAZ_CPU_MASK applied).
std::string BuildText() {
#if defined(__clang__)
  std::string text = "clang " __clang_version__;
#elif defined(__GNUC__)
  std::string text = "GCC " __VERSION__;
#elif defined(_MSC_VER)
  std::string text = "MSVC " + std::to_string(_MSC_VER);
#else
  std::string text = "an unknown compiler";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  text += ", x86-64";
#elif defined(__aarch64__)
  text += ", AArch64";
#endif
#if defined(_WIN32)
  text += ", Windows";
#endif
  const std::uint32_t features = vxplat::CpuFeatures();
  std::string used;
  for (const auto& [bit, name] : {std::pair{vxplat::kCpuSse2, "SSE2"}, std::pair{vxplat::kCpuSse41, "SSE4.1"},
                                  std::pair{vxplat::kCpuAvx2, "AVX2"}, std::pair{vxplat::kCpuPclmul, "PCLMUL"}})
    if (features & bit) used += std::string(used.empty() ? "" : ", ") + name;
  return text + "; decoder: " + (used.empty() ? std::string("portable code only") : used);
}

}  // namespace

int main(int original_argc, char** original_argv) {
  vxplat::CUtf8Arguments arguments(original_argc, original_argv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  // A file-size limit makes a write fail, which a tag save undoes, instead of killing the tool
  // in the middle of it.
  vxplat::IgnoreFileSizeLimitSignal();
  CLI::App app{"vodaz - Monkey's Audio (.ape, .mac, .apl) tool"};
  app.allow_windows_style_options(false);  // paths begin with '/' too
  app.set_version_flag("--version", [] { return std::string("vodaz ") + VODAZ_VERSION + " (" + BuildText() + ")"; });
  app.require_subcommand(1);
  app.fallthrough();  // -q and -v also after the subcommand's name
  bool quiet = false;
  bool verbose = false;
  app.add_flag("-q,--quiet", quiet, "No progress, summaries or OK lines: only results that failed and errors");
  app.add_flag("-v,--verbose", verbose, "Say more about each file");
  app.footer(
      "Exit codes: 0 success; 1 a file failed, is damaged or could not be written; 2 a usage error.\n"
      "Run vodaz COMMAND --help for the options of a command; -q and -v may also follow COMMAND.");
  app.parse_complete_callback([&] {
    vodaz_cli::SetVerbosity(quiet     ? vodaz_cli::Verbosity::kQuiet
                            : verbose ? vodaz_cli::Verbosity::kVerbose
                                      : vodaz_cli::Verbosity::kNormal);
  });
  // The parser's messages quote the arguments: escaped like every other text the tool prints.
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    return vodaz_cli::Shown(CLI::FailureMessage::simple(failed, e), true);
  });
  vodaz_cli::SetupAll(app);
  // For the build: the manual page and completions from the definitions above (not in --help).
  if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
    const std::string what = argv[2];
    const std::string text = what == "man"    ? vodaz_cli::ManualPage(app, std::string("vodaz ") + VODAZ_VERSION)
                             : what == "bash" ? vodaz_cli::BashCompletion(app)
                             : what == "zsh"  ? vodaz_cli::ZshCompletion(app)
                                              : std::string();
    if (text.empty()) {
      vodaz_cli::Err("vodaz: --generate makes man, bash or zsh\n");
      return vodaz_cli::kExitUsage;
    }
    vxplat::SetBinaryMode(vxplat::StdStream::kOut);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? vodaz_cli::kExitSuccess : vodaz_cli::kExitFailed;
  }
  if (const char* unknown = UnknownSubcommand(app, argc, argv)) {
    vodaz_cli::Err("vodaz: unknown subcommand `%s` (vodaz --help lists them)\n",
                   vodaz_cli::Shown(unknown, true).c_str());
    return vodaz_cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // the command's own failure, already reported
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? vodaz_cli::kExitSuccess : vodaz_cli::kExitUsage;
  } catch (const vodaz_cli::Interrupted&) {
    std::fflush(stdout);
    vodaz_cli::Err("vodaz: interrupted\n");
    vxplat::ExitInterrupted();
  } catch (const std::exception& e) {
    vodaz_cli::Err("vodaz: %s\n", vodaz_cli::Shown(e.what(), true).c_str());
    return vodaz_cli::kExitFailed;
  }
  return vodaz_cli::kExitSuccess;
}
