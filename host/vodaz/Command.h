// Subcommands of the vodaz tool register themselves here, one source file each.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <string>

namespace vodaz_cli {

// Adds one subcommand (options and callback) to the application.
using CommandSetup = std::function<void(CLI::App& app)>;

bool RegisterCommand(CommandSetup setup);
void SetupAll(CLI::App& app);

// Ends the running subcommand with an error message on stderr and a non-zero exit.
[[noreturn]] void Fail(const std::string& message, int exit_code = 1);

// Conversions for command-line arguments and printed text (real UTF-8, with surrogate pairs).
std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const char16_t* text);
std::string ToUtf8(const std::u16string& text);

}  // namespace vodaz_cli
