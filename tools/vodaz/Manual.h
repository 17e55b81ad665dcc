// The manual page and the shell completions of the vodaz tool, made from its own option
// definitions (the build writes them with `vodaz --generate man|bash|zsh`), so that they name
// every command and option the parser takes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vodaz_cli {

// The manual page in troff (man(7)) form.
std::string ManualPage(const CLI::App& app, const std::string& version);
// A bash completion script (complete -F) and a zsh one (#compdef).
std::string BashCompletion(const CLI::App& app);
std::string ZshCompletion(const CLI::App& app);

}  // namespace vodaz_cli
