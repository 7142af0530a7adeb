#pragma once
// Usage lines and help texts, laid out from the declarations. A path is the
// chain of commands from the root to the one described.

#include <span>
#include <string>

#include "caserunner/parser/command.hpp"

namespace caserunner::parser {

using CommandPath = std::span<const Command* const>;

// "trelk live start"
std::string command_path_text(CommandPath path);
// "trelk poll [OPTIONS] <ID> [MODE]"
std::string usage_line(CommandPath path);
// The whole help of the last command of the path, ending in a line break.
std::string help_text(CommandPath path);
// How an argument is shown in usage and messages: <ID>, [MODE], [MESSAGE]...,
// --pulse-interval <pulse-interval>, --all.
std::string arg_display(const Arg& arg);

// Name and about text of the help command that every command with
// subcommands has.
inline constexpr std::string_view kHelpCommandName = "help";
inline constexpr std::string_view kHelpCommandAbout =
    "Show this help, or the help of the given command";

}  // namespace caserunner::parser
