// Subcommands of the vodaz tool register themselves here, one source file each.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "toolkit/SafeOutput.h"

namespace vodaz_cli {

// The tool's exit codes.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // a file failed, is damaged or could not be written
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Gives one subcommand its options and callback.
using CommandSetup = std::function<void(CLI::App* command)>;

bool RegisterCommand(const char* name, const char* description, CommandSetup setup);
// Adds every registered subcommand, in the order of their names (registration order depends
// on the order of static initialisation, which differs between toolchains).
void SetupAll(CLI::App& app);

// How much the tool says besides results and errors (-q, -v).
enum class Verbosity { kQuiet, kNormal, kVerbose };
Verbosity CurrentVerbosity();
void SetVerbosity(Verbosity verbosity);

// printf to the standard output and error. Text is UTF-8: a Windows console gets it through its
// UTF-16 interface (the C runtime would show the bytes in the console's code page).
#if defined(__GNUC__) && !defined(_WIN32)
#define VODAZ_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define VODAZ_PRINTF_FORMAT
#endif
int Out(const char* format, ...) VODAZ_PRINTF_FORMAT;
int Err(const char* format, ...) VODAZ_PRINTF_FORMAT;

// Ends the running subcommand with an error message on stderr and a non-zero exit.
[[noreturn]] void Fail(const std::string& message, int exit_code = kExitFailed);

// One input failed: the subcommand reports it and goes on with the next input. The same type
// as the safe output's, so that a failed output is reported like any other failure.
using FileError = vxout::FileError;

// Thrown when an interrupt was caught (see the safe output).
using vxout::CheckInterrupt;
using vxout::Interrupted;

// The operating system's reason for the last failed platform call (or for `code`).
using vxout::OsReason;
// Words for a codec result code.
std::string CodecErrorText(int code);

// "1 frame", "2 frames"; `plural` when adding "s" is wrong.
std::string Count(std::int64_t n, const char* singular, const char* plural = nullptr);
// h:mm:ss.mmm.
std::string Duration(std::int64_t ms);

// Why the input at `path` cannot be read as a file ("" when it can): a FIFO, socket or
// device cannot seek, and reading one could wait for ever.
std::string NotAFileReason(const std::string& path);

// A name or tag value as it is printed on `stream`: on a terminal its control characters (C0,
// DEL and C1) are shown as escapes (\n, \x1b, \u009b), so a text cannot move the cursor,
// recolour or retitle the screen. Elsewhere the text is left as it is.
std::string Shown(const std::string& utf8, bool on_stderr = false);

// Conversions for command-line arguments and printed text (real UTF-8, with surrogate pairs).
std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const char16_t* text);
std::string ToUtf8(const std::u16string& text);

}  // namespace vodaz_cli
