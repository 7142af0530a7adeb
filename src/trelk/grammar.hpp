#pragma once
// The declared command line of trelk: the root, its 17 commands and the 15
// commands under `live`. The declarations are static tables; building the
// tree hands out views onto them and allocates nothing.

#include <string_view>

#include "caserunner/parser/command.hpp"

namespace trelk {

// The grammar is written in the parser's terms.
namespace parser = caserunner::parser;

// The root command `trelk` with its whole tree.
parser::Command build_root_command() noexcept;
// The `live` declaration with its 15 commands attached as subcommands.
parser::Command build_live_commands(parser::Command live) noexcept;
// True exactly for the 17 top-level command names (not aliases, not `help`).
bool is_known_command(std::string_view name) noexcept;

}  // namespace trelk
