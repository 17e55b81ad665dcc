/*
 * Builds the manual page and the bash and zsh completion scripts as strings from the tool's CLI11
 * definitions, so options and commands are described in one place. OptionsOf and CommandsOf first
 * turn the app into plain records, and the three public functions then format those records. Each
 * output has its own escaping: Troff for the page, Quoted and ZshDescription for words in shell
 * quotes. An option's empty value marks a flag throughout, and its number mark decides whether
 * file names are offered.
 */
#include "tools/vodaz/Manual.h"

#include <string>
#include <vector>

namespace vodaz_cli {
namespace {

struct OptionDoc {
  std::vector<std::string> names;  // "-o", "--output"
  std::string value;               // "FILE", "N", "" for a flag
  std::string description;
  bool repeatable = false;
  bool number = false;  // the value is a number (no file names to complete)
};

struct CommandDoc {
  std::string name;
  std::string description;
  std::string footer;
  std::vector<OptionDoc> options;
  std::string positional;  // "FILE", or "" for none
};

// A value's placeholder: the option's own type name when it set one, else from its type and help
// ("FILE", "KEY=VALUE", "N", ...).
std::string Placeholder(const CLI::Option& option) {
  // The tests run from the surest source to the vaguest: a numeric type, a type name the option
  // set, a capitalised word in the help, then plain words in it.
  const std::string type = option.get_type_name();
  // A search and not a comparison, so that UINT, or a type name with a validator's text after it,
  // gives N as well.
  if (type.find("INT") != std::string::npos || type.find("FLOAT") != std::string::npos) return "N";
  if (!type.empty() && type != "TEXT") return type;
  const std::string& help = option.get_description();
  // KEY=VALUE stands before KEY, which would match inside it and hide it.
  for (const char* word : {"FILE", "KEY=VALUE", "KEY", "TYPE", "DIR"})
    if (help.find(word) != std::string::npos) return word;
  // Folder is tried before file, so a help text like "folder for the decoded files" gives DIR.
  if (help.find("folder") != std::string::npos) return "DIR";
  if (help.find("file") != std::string::npos) return "FILE";
  return "VALUE";
}

// A help text without what depends on the machine that runs it ("15 here").
std::string Portable(std::string text) {
  // Cuts the comma, the number and the word but keeps the bracket: "(default all, 15 here)"
  // becomes "(default all)". The erased part is the 9 characters of ", 15 here". A match of
  // another form ends the loop, since the search would find the same place again.
  for (std::size_t at; (at = text.find(" here)")) != std::string::npos;) {
    std::size_t start = at;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    if (start >= 2 && text.compare(start - 2, 2, ", ") == 0 && start < at)
      text.erase(start - 2, at + 5 - (start - 2));
    else
      break;
  }
  return text;
}

std::vector<OptionDoc> OptionsOf(const CLI::App& app, bool with_help) {
  std::vector<OptionDoc> options;
  for (const CLI::Option* option : app.get_options()) {
    // Positionals are described by CommandsOf instead, and CLI11 marks a hidden option with an
    // empty group.
    if (option->get_positional() || option->get_group().empty()) continue;
    if (!with_help && option == app.get_help_ptr()) continue;
    OptionDoc doc;
    // Short names go first, which gives the order "-o, --output" in the page.
    for (const std::string& s : option->get_snames()) doc.names.push_back("-" + s);
    for (const std::string& l : option->get_lnames()) doc.names.push_back("--" + l);
    if (doc.names.empty()) continue;
    // CLI11 expects no values for a flag, so value stays empty; the functions below tell flags
    // from other options by that.
    const bool flag = option->get_expected_max() == 0;
    if (!flag) {
      doc.value = Placeholder(*option);
      doc.number = doc.value == "N";
      doc.repeatable = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
    } else {
      doc.repeatable = false;
    }
    doc.description = Portable(option->get_description());
    options.push_back(doc);
  }
  return options;
}

std::vector<CommandDoc> CommandsOf(const CLI::App& app) {
  std::vector<CommandDoc> commands;
  // The empty filter asks CLI11 for every defined subcommand; the call without an argument would
  // give those parsed from the command line.
  for (const CLI::App* sub : app.get_subcommands({})) {
    CommandDoc doc;
    doc.name = sub->get_name();
    doc.description = sub->get_description();
    doc.footer = Portable(sub->get_footer());
    // The help option is left out here because the global list already shows it.
    doc.options = OptionsOf(*sub, false);
    for (const CLI::Option* option : sub->get_options())
      if (option->get_positional()) doc.positional = option->get_name();
    commands.push_back(doc);
  }
  return commands;
}

// Text for troff: backslashes and dashes escaped, no line that starts as a request.
std::string Troff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // The mark \& prints nothing but keeps troff from reading the line as a request: ".ape files"
    // at a line's start becomes "\&.ape files". The flag starts true, so each call treats its
    // first character as the start of a line.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    line_start = c == '\n';
  }
  return out;
}

// An option -o, --output with the value FILE gives \fB\-o\fR, \fB\-\-output\fR \fIFILE\fR: names
// in bold, value in italics. The font codes are added after Troff, which would escape their
// backslashes.
std::string Synopsis(const OptionDoc& option) {
  std::string text;
  for (const std::string& name : option.names) {
    if (!text.empty()) text += ", ";
    text += "\\fB" + Troff(name) + "\\fR";
  }
  if (!option.value.empty()) text += " \\fI" + Troff(option.value) + "\\fR";
  return text;
}

// For the shells' single-quoted words.
std::string Quoted(const std::string& text) {
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // is added and the word is opened again: don't becomes don'\''t. The caller writes the outer
  // quotes.
  std::string out;
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out;
}

// For a zsh option description inside [...].
std::string ZshDescription(const std::string& text) {
  std::string out;
  for (char c : text) {
    // These characters end the description or separate the fields of a zsh option specification,
    // so each gets a backslash.
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    if (c == '\n') c = ' ';
    out += c;
  }
  // Quoting comes last: done earlier, the backslash it adds would be doubled by the loop above.
  return Quoted(out);
}

// Joins every name of the options with single spaces; values_only leaves the flags out. The bash
// script offers these words and also searches them for the previous word.
std::string Words(const std::vector<OptionDoc>& options, bool values_only) {
  std::string words;
  for (const OptionDoc& option : options) {
    if (values_only && option.value.empty()) continue;
    for (const std::string& name : option.names) words += (words.empty() ? "" : " ") + name;
  }
  return words;
}

// Pairs of a shell command and its explanation, in plain text; ManualPage escapes both.
const char* const kExamples[][2] = {
    {"vodaz info song.ape", "Every stream property of a file."},
    {"vodaz verify -j 4 *.ape", "Decode and check every frame and the stored MD5 of all files, on four threads."},
    {"vodaz decode -d wav/ album/*.ape", "Decode each file to NAME.wav in the folder wav."},
    {"vodaz decode song.ape -o - | aplay", "Decode to the standard output."},
    {"vodaz tags --set Artist=Ann --set \"Genre=Rock; Pop\" a.ape b.ape",
     "Set an item in two files; Genre gets two values."},
    {"vodaz tags song.ape --export tags.txt", "Write the text items as KEY=VALUE lines, one a value."},
    {"vodaz tags copy.ape --strip --import tags.txt", "Give another file exactly those items."},
    {"vodaz tags song.ape --set-cover front.jpg --preserve-modtime", "Store a front cover, keeping the file's times."},
    {"vodaz tags song.ape --type back --extract-cover back.png", "Write the back cover picture to a file."},
};

}  // namespace

// Text from the app goes through Troff, while the requests that start with a dot are written as
// they are and must each begin a line.
std::string ManualPage(const CLI::App& app, const std::string& version) {
  std::string page = ".TH VODAZ 1 \"\" \"" + Troff(version) + "\" \"User Commands\"\n";
  std::string name = app.get_description();
  // The heading below writes "vodaz \-" itself, so those 8 characters are removed from the
  // description.
  if (name.rfind("vodaz - ", 0) == 0) name.erase(0, 8);
  page += ".SH NAME\nvodaz \\- " + Troff(name) + "\n";
  // Written by hand and not taken from the app, so a change to these two global flags has to be
  // made here too.
  page += ".SH SYNOPSIS\n.B vodaz\n[\\fB\\-q\\fR|\\fB\\-v\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] \\fIFILE\\fR...\n";
  page += ".SH DESCRIPTION\n" +
          Troff(
              "vodaz reads Monkey's Audio files (.ape, .mac) and image link files (.apl, a block range of a "
              "whole-disc image): it shows their properties, decodes them to WAV files, verifies them and edits "
              "their APE and ID3v1 tags. A FILE of - is the standard input (or output). Progress is shown only "
              "on a terminal.") +
          "\n";
  page += ".SH GLOBAL OPTIONS\n";
  for (const OptionDoc& option : OptionsOf(app, true))
    page += ".TP\n" + Synopsis(option) + "\n" + Troff(option.description) + "\n";
  page += ".SH COMMANDS\n";
  for (const CommandDoc& command : CommandsOf(app)) {
    // The quotes make the heading one argument, as in "vodaz decode [OPTIONS] FILE...".
    page += ".SS \"vodaz " + Troff(command.name) + " [OPTIONS]" +
            (command.positional.empty() ? std::string() : " " + Troff(command.positional) + "...") + "\"\n";
    // The full stop is added here, so a command's description should not end with one.
    page += Troff(command.description) + ".\n";
    for (const OptionDoc& option : command.options)
      page += ".TP\n" + Synopsis(option) + "\n" + Troff(option.description) +
              (option.repeatable ? " (repeatable)" : "") + "\n";
    // The .PP ends the indentation of the last option, which would otherwise take in the footer.
    if (!command.footer.empty()) page += ".PP\n" + Troff(command.footer) + "\n";
  }
  page += ".SH EXIT STATUS\n.TP\n0\nSuccess.\n.TP\n1\nA file failed, is damaged or could not be written.\n.TP\n2\n" +
          Troff("A usage error: an unknown command or option, a missing or invalid value.") + "\n" +
          Troff(".PP\nInterrupted, the tool ends as the signal would have ended it (130 for Ctrl+C in a shell).") +
          "\n";
  page += ".SH EXAMPLES\n";
  for (const auto& example : kExamples) page += ".TP\n.B " + Troff(example[0]) + "\n" + Troff(example[1]) + "\n";
  page += ".SH SEE ALSO\n.BR flac (1),\n.BR metaflac (1)\n";
  return page;
}

// The script looks for the first command name before the cursor, loads that command's word lists
// and then decides by the previous and the current word. Names are put into the script without
// quoting, so they must hold no quotes or spaces.
std::string BashCompletion(const CLI::App& app) {
  const std::vector<CommandDoc> commands = CommandsOf(app);
  const std::vector<OptionDoc> global = OptionsOf(app, true);
  std::string names;
  for (const CommandDoc& command : commands) names += (names.empty() ? "" : " ") + command.name;
  std::string script = "# bash completion for vodaz (made from its option definitions)\n_vodaz() {\n";
  script += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  script += "  local commands='" + names + "'\n  local global='" + Words(global, false) + "'\n";
  script += "  local command='' i\n  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  script += "    case \"${COMP_WORDS[i]}\" in\n";
  for (const CommandDoc& command : commands)
    script += "      " + command.name + ") command=" + command.name + "; break ;;\n";
  script += "    esac\n  done\n  local options='' values='' numbers=''\n  case \"$command\" in\n";
  for (const CommandDoc& command : commands) {
    std::vector<OptionDoc> numbers;
    for (const OptionDoc& option : command.options)
      if (option.number) numbers.push_back(option);
    // The values list includes the numeric options as well, which is why the script has to test
    // numbers first.
    script += "    " + command.name + ") options='" + Words(command.options, false) + "'; values='" +
              Words(command.options, true) + "'; numbers='" + Words(numbers, true) + "' ;;\n";
  }
  // With no command typed yet, the script offers commands and global options and returns before
  // the tests on values.
  script += "    '') COMPREPLY=($(compgen -W \"$commands $global\" -- \"$cur\")); return ;;\n  esac\n";
  // The spaces around both sides make this a whole-word match, so -o is not found inside --output.
  // After a numeric option nothing is offered.
  script += "  if [[ \" $numbers \" == *\" $prev \"* ]]; then COMPREPLY=(); return; fi\n";
  script += "  if [[ \" $values \" == *\" $prev \"* ]]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n";
  script += "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$options $global\" -- \"$cur\")); return; fi\n";
  script += "  COMPREPLY=($(compgen -f -- \"$cur\"))\n}\ncomplete -o filenames -F _vodaz vodaz\n";
  return script;
}

std::string ZshCompletion(const CLI::App& app) {
  // Makes one _arguments specification for each name. Every line ends in a backslash, so the
  // caller must add something after the last one.
  const auto arguments = [](const std::vector<OptionDoc>& options, const std::string& indent) {
    std::string text;
    for (const OptionDoc& option : options)
      for (const std::string& name : option.names) {
        // The leading star tells zsh to offer the option again after it was used.
        std::string argument = (option.repeatable ? "*" : "") + name;
        // A two-character name such as -o gets a plus, so its value may follow directly or as the
        // next word; a longer one such as --output gets an equals sign.
        if (!option.value.empty()) argument += name.size() > 2 ? "=" : "+";
        argument += "[" + ZshDescription(option.description) + "]";
        // An action of one space makes zsh expect a value without offering any; other values
        // complete file names.
        if (!option.value.empty()) argument += ":" + option.value + ":" + (option.number ? " " : "_files");
        text += indent + "'" + argument + "' \\\n";
      }
    return text;
  };
  // The #compdef line has to come first, as zsh's completion setup reads it to tie the file to the
  // command.
  std::string script = "#compdef vodaz\n# zsh completion for vodaz (made from its option definitions)\n_vodaz() {\n";
  script += "  local -a commands\n  commands=(\n";
  for (const CommandDoc& command : CommandsOf(app))
    script += "    '" + command.name + ":" + Quoted(command.description) + "'\n";
  // The double colon in the second state narrows the words to those after the tool's name, so
  // $words[1] is the command in the case below.
  script += "  )\n  local curcontext=\"$curcontext\" state line\n  _arguments -C \\\n" +
            arguments(OptionsOf(app, true), "    ") + "    '1: :->command' \\\n    '*:: :->arguments'\n";
  script += "  case $state in\n    command) _describe -t commands 'vodaz command' commands ;;\n";
  script += "    arguments)\n      case $words[1] in\n";
  for (const CommandDoc& command : CommandsOf(app)) {
    script += "        " + command.name + ")\n          _arguments \\\n";
    script += arguments(command.options, "            ");
    script += command.positional.empty() ? "            ;;\n" : "            '*:file:_files' ;;\n";
  }
  // Zsh loads the file as the function's body on first use, so the closing call is what makes that
  // first completion work.
  script += "      esac ;;\n  esac\n}\n_vodaz \"$@\"\n";
  return script;
}

}  // namespace vodaz_cli
