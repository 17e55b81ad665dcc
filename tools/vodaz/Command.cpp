#include "tools/vodaz/Command.h"

#include <algorithm>
#include <vector>

#include "platform/utf.h"

namespace vodaz_cli {
namespace {

struct Registered {
  std::string name;
  std::string description;
  CommandSetup setup;
};

std::vector<Registered>& Registry() {
  static std::vector<Registered> commands;
  return commands;
}

}  // namespace

bool RegisterCommand(const char* name, const char* description, CommandSetup setup) {
  Registry().push_back({name, description, std::move(setup)});
  return true;
}

void SetupAll(CLI::App& app) {
  auto& commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Registered& a, const Registered& b) { return a.name < b.name; });
  for (auto& c : commands) c.setup(app.add_subcommand(c.name, c.description));
}

void Fail(const std::string& message, int exit_code) {
  std::fprintf(stderr, "vodaz: %s\n", message.c_str());
  throw CLI::RuntimeError(exit_code);
}

std::u16string FromUtf8(const std::string& text) { return vxplat::Utf8ToWide(text); }
std::string ToUtf8(const char16_t* text) { return vxplat::WideToUtf8(text); }
std::string ToUtf8(const std::u16string& text) { return vxplat::WideToUtf8(text.c_str()); }

}  // namespace vodaz_cli
