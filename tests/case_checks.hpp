#pragma once
// The checks the parse cases are written with: the runner's CHECK and
// check_eq, and the trelk helpers below. Each aborts through the
// program's abort facility with a fixed message and the call site of the
// check, so a failing case points at its own line.

#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "trelk/records.hpp"
#include "trelk/render.hpp"
#include "caserunner/check.hpp"
#include "caserunner/support/text.hpp"
#include "caserunner/support/abort.hpp"
#include "caserunner/support/source_location.hpp"

namespace cases {

using Where = caserunner::support::SourceLocation;

// The parsed command of a command line that must parse and name a command.
inline trelk::Commands parsed_command(std::initializer_list<std::string_view> args, Where where = Where::current()) {
    caserunner::parser::Result<trelk::Cli> result = trelk::Cli::parse_command_line(args);
    if (!result)
        caserunner::support::abort_with(caserunner::support::concat("parse_command_line returned an error: ", result.error().render()), where);
    if (!result->command) caserunner::support::abort_with("the parsed command line holds no command", where);
    return std::move(*result->command);
}

// The record of the expected top-level variant; otherwise an abort with the
// mismatch text and the rendering of the whole command.
template <class Variant>
const Variant& expect_command(const trelk::Commands& command, std::string_view mismatch,
                              Where where = Where::current()) {
    if (const Variant* record = command.get_if<Variant>()) return *record;
    caserunner::support::abort_with(caserunner::support::concat(mismatch, trelk::render(command)), where);
}

// The same for a `live` command: Live holding the expected live variant.
template <class Variant>
const Variant& expect_live_command(const trelk::Commands& command, std::string_view mismatch,
                                   Where where = Where::current()) {
    if (const auto* live = command.get_if<trelk::Commands::Live>())
        if (const Variant* record = live->command.get_if<Variant>()) return *record;
    caserunner::support::abort_with(caserunner::support::concat(mismatch, trelk::render(command)), where);
}

// Equality: the runner's own check (CHECK comes from runner/check.hpp).
using caserunner::check_eq;

}  // namespace cases

