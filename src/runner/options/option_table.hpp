#pragma once
// The runner's options, in help order: what the command line accepts and
// what the help text lists, from one table.

#include <span>
#include <string_view>

namespace caserunner {

struct OptionSpec {
    char letter = 0;              // the short name, 0 for none
    std::string_view long_name;   // empty for none
    std::string_view value_name;  // empty for a flag
    std::string_view help;        // source lines joined by '\n'
    bool gated = false;           // accepted only with -Z unstable-options
    bool repeatable = false;
    bool listed = true;           // shown in the help text

    constexpr bool takes_value() const noexcept { return !value_name.empty(); }
    // The name messages use for a repetition: the long name, else the letter.
    constexpr std::string_view name() const noexcept {
        return long_name.empty() ? std::string_view(&letter, 1) : long_name;
    }
};

std::span<const OptionSpec> option_table() noexcept;

}  // namespace caserunner
