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

// Conversions for command-line arguments and printed text (real UTF-8, with surrogate pairs).
std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const char16_t* text);
std::string ToUtf8(const std::u16string& text);

}  // namespace vodaz_cli
