#include "tools/vodaz/Command.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"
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
  std::fprintf(stderr, "vodaz: %s\n", Shown(message, true).c_str());
  throw CLI::RuntimeError(exit_code);
}

std::string NotAFileReason(const std::string& path) {
  const std::u16string name = FromUtf8(path);
  switch (vxplat::FileKindOf(name.c_str())) {
    case vxplat::FileKind::kFolder: return "a folder, not a file";
    case vxplat::FileKind::kOther: return "not a regular file (a pipe, socket or device cannot be read: APE files are read by seeking)";
    default: return "";
  }
}

std::string Shown(const std::string& utf8, bool on_stderr) {
  if (!vxplat::IsTerminal(on_stderr ? vxplat::StdStream::kErr : vxplat::StdStream::kOut)) return utf8;
  std::string shown;
  char escape[8];
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
      shown += escape;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
      std::snprintf(escape, sizeof(escape), "\\u%04x", next);
      shown += escape;
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::u16string FromUtf8(const std::string& text) { return vxplat::Utf8ToWide(text); }
std::string ToUtf8(const char16_t* text) { return vxplat::WideToUtf8(text); }
std::string ToUtf8(const std::u16string& text) { return vxplat::WideToUtf8(text.c_str()); }

}  // namespace vodaz_cli
