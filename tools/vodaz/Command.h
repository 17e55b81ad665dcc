// Subcommands of the vodaz tool register themselves here, one source file each.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <string>

namespace vodaz_cli {

// Gives one subcommand its options and callback.
using CommandSetup = std::function<void(CLI::App* command)>;

bool RegisterCommand(const char* name, const char* description, CommandSetup setup);
// Adds every registered subcommand, in the order of their names (registration order depends
// on the order of static initialisation, which differs between toolchains).
void SetupAll(CLI::App& app);

// Ends the running subcommand with an error message on stderr and a non-zero exit.
[[noreturn]] void Fail(const std::string& message, int exit_code = 1);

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
