/*
 * Gives the vodaz commands their shared base: a registry of subcommands, formatted output, and the
 * wording of messages. Commands add themselves to the registry during static initialization, and
 * SetupAll later turns the entries into subcommands of the parser, so it must run after all
 * registrations. Out and Err both go through Print, which picks between the console and the C
 * stream. Text from outside, such as a path, is meant to pass through Shown before it is printed;
 * Fail does this itself and then leaves by exception.
 */
#include "tools/vodaz/Command.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "codec/CodecErrors.h"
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
  // A function-local static is built on first use, so a command registering from another source
  // file finds it ready whatever the order of static initialization.
  static std::vector<Registered> commands;
  return commands;
}

Verbosity g_verbosity = Verbosity::kNormal;

}  // namespace

bool RegisterCommand(const char* name, const char* description, CommandSetup setup) {
  Registry().push_back({name, description, std::move(setup)});
  // The constant result only lets a caller run the registration as the initializer of a variable.
  return true;
}

void SetupAll(CLI::App& app) {
  auto& commands = Registry();
  // Registration order depends on the order in which source files are initialized, which the
  // language leaves open; sorting by name makes the order of subcommands stable.
  std::sort(commands.begin(), commands.end(), [](const Registered& a, const Registered& b) { return a.name < b.name; });
  for (auto& c : commands) c.setup(app.add_subcommand(c.name, c.description));
}

namespace {

int Print(vxplat::StdStream stream, std::FILE* file, const char* format, std::va_list args) {
  std::va_list copy;
  // Formatting consumes an argument list, and long text needs a second pass, so the first pass
  // works on a copy and args stays fresh.
  va_copy(copy, args);
  char small[1024];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return n;
  std::string text;
  // n excludes the terminator: 1023 characters still fit in small, 1024 do not. The long path then
  // allocates 1025 bytes, formats again and trims the terminator.
  if (static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
  }
  // Asked once, at the first print, and kept for the rest of the run.
  static const bool out_console = vxplat::IsConsole(vxplat::StdStream::kOut);
  static const bool err_console = vxplat::IsConsole(vxplat::StdStream::kErr);
  if (stream == vxplat::StdStream::kOut ? out_console : err_console) {
    std::fflush(file);  // what went through the C runtime before stays before
    // If the console write fails, control falls through to the ordinary stream write below.
    if (vxplat::WriteConsoleUtf8(stream, text.data(), text.size())) return n;
  }
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? n : -1;
}

}  // namespace

int Out(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = Print(vxplat::StdStream::kOut, stdout, format, args);
  va_end(args);
  return n;
}

int Err(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = Print(vxplat::StdStream::kErr, stderr, format, args);
  va_end(args);
  return n;
}

Verbosity CurrentVerbosity() { return g_verbosity; }
void SetVerbosity(Verbosity verbosity) { g_verbosity = verbosity; }

// Does not return: the message goes to standard error, then the exception carries the exit code up
// to whoever runs the parser.
void Fail(const std::string& message, int exit_code) {
  Err("vodaz: %s\n", Shown(message, true).c_str());
  throw CLI::RuntimeError(exit_code);
}

// The phrases have no capital or full stop because callers embed them, as in "decoding stopped:
// out of memory". Codes without a case get the general text.
std::string CodecErrorText(int code) {
  switch (code) {
    case APE::kErrorSuccess:
      return "no error";
    case APE::kErrorIORead:
      return "the file could not be read (it may be truncated)";
    case APE::kErrorIOWrite:
      return "the file could not be written";
    case APE::kErrorInvalidInput:
      return "the data is invalid";
    case APE::kErrorInvalidChecksum:
      return "a frame failed its check";
    case APE::kErrorOutOfMemory:
      return "out of memory";
    case APE::kErrorBadParameter:
      return "a value is out of range";
    case APE::kErrorNoSource:
    case APE::kErrorCreateEntropy:
      return "the decoder could not be set up";
    default:
      return "the data cannot be decoded";
  }
}

// Only exactly 1 takes the singular: "1 frame", "0 frames". A null plural means adding "s".
std::string Count(std::int64_t n, const char* singular, const char* plural) {
  std::string text = std::to_string(n) + " ";
  if (n == 1) return text + singular;
  return text + (plural ? std::string(plural) : std::string(singular) + "s");
}

// Hours are not wrapped into days, and negative input counts as zero. 3723004 ms gives
// "1:02:03.004".
std::string Duration(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char text[48];
  std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

// An empty result means no objection: either the kind is not one of those refused here, or the
// path could not be identified.
std::string NotAFileReason(const std::string& path) {
  vxplat::FileIdentity identity;
  if (!vxplat::FileIdentify(FromUtf8(path).c_str(), &identity)) return "";  // the open says why
  switch (identity.kind) {
    case vxplat::FileKind::kDirectory:
      return "a folder, not a file";
    case vxplat::FileKind::kPipe:
    case vxplat::FileKind::kDevice:
    case vxplat::FileKind::kOther:
      return "not a regular file: a pipe, socket or device cannot be read by seeking (give it as - on the standard "
             "input)";
    default:
      return "";
  }
}

// On a terminal, control characters and invalid bytes become visible escapes, so a file name
// cannot move the cursor or break the line. Off a terminal, text for standard output is returned
// unchanged, and a message has only its invalid bytes escaped.
std::string Shown(const std::string& utf8, bool on_stderr) {
  const bool terminal = vxplat::IsTerminal(on_stderr ? vxplat::StdStream::kErr : vxplat::StdStream::kOut);
  // Off a terminal the text is data (a listing in a pipe): only a message keeps its bytes that
  // are not UTF-8 readable.
  if (!terminal && (!on_stderr || vxplat::IsValidUtf8(utf8))) return utf8;
  std::string shown;
  char escape[8];
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
    const std::size_t length = vxplat::Utf8SequenceLength(utf8.data() + i, utf8.size() - i);
    if (length == 0) {
      std::snprintf(escape, sizeof(escape), "\\x%02x", byte);  // not UTF-8
      shown += escape;
    } else if (!terminal) {
      shown.append(utf8, i, length);
      // The loop adds one more, so a sequence of three bytes advances by three in total.
      i += length - 1;
    } else if (byte == '\n') {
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
      shown.append(utf8, i, length);
      i += length - 1;
    }
  }
  return shown;
}

std::u16string FromUtf8(const std::string& text) { return vxplat::Utf8ToWide(text); }
std::string ToUtf8(const char16_t* text) { return vxplat::WideToUtf8(text); }
std::string ToUtf8(const std::u16string& text) { return vxplat::WideToUtf8(text.c_str()); }

}  // namespace vodaz_cli
