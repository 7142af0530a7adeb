#pragma once
// Matching an argument vector against a declared command tree.
//
// Element 0 is the program name and is not matched. Then, per command: words
// select a subcommand (by name or hidden alias) or fill the positionals in
// order; options (--name VALUE, --name=VALUE) and flags (--name) may stand
// anywhere among them; "--" ends option reading; once a trailing positional
// has its first value, every later element is one of its values. Every
// command has -h/--help, and a command with subcommands a help command.
// Values are converted to their declared type while matching. Absent
// arguments get their default; a flag is false when absent. Nothing is
// printed: a mistake or a help request comes back as a ParseError.

#include <span>
#include <string_view>

#include "caserunner/parser/command.hpp"
#include "caserunner/parser/matches.hpp"
#include "caserunner/parser/result.hpp"

namespace caserunner::parser {

// The matches hold views into `args`: keep it alive while using them.
Result<ParseMatches> parse(const Command& root, std::span<const std::string_view> args);

}  // namespace caserunner::parser
