/*
 * Collects subcommand setups in a registry, applies them to the application in order of
 * registration, and gives subcommands shared error and text helpers.
 */
#include "host/vodaz/Command.h"

#include <vector>

#include "platform/utf.h"

namespace vodaz_cli {
namespace {

std::vector<CommandSetup>& Registry() {
  // Built on first use, so registration works from static initialisers in whatever order they run.
  static std::vector<CommandSetup> commands;
  return commands;
}

}  // namespace

bool RegisterCommand(CommandSetup setup) {
  Registry().push_back(std::move(setup));
  return true;
}

void SetupAll(CLI::App& app) {
  for (auto& setup : Registry()) setup(app);
}

void Fail(const std::string& message, int exit_code) {
  std::fprintf(stderr, "vodaz: %s\n", message.c_str());
  // Unwinds to whoever runs the parser, which must turn the exception into the exit code.
  throw CLI::RuntimeError(exit_code);
}

std::u16string FromUtf8(const std::string& text) { return vxplat::Utf8ToWide(text); }
std::string ToUtf8(const char16_t* text) { return vxplat::WideToUtf8(text); }
std::string ToUtf8(const std::u16string& text) { return vxplat::WideToUtf8(text.c_str()); }

}  // namespace vodaz_cli
