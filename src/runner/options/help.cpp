/*
 * Builds the help text in one walk over the option table, writing a head column and a wrapped
 * description for each listed option, then a fixed closing text. head_of gives the flags and value
 * name, and wrap gives the description as bare lines. The line breaks and indents between these
 * pieces are added by runner_help_text.
 */
#include "runner/options/help.hpp"

#include <algorithm>
#include <vector>

#include "runner/options/option_table.hpp"

namespace caserunner {
namespace {

// Both count bytes; a full description line ends at 24 + 54 = 78.
constexpr std::size_t kDescriptionColumn = 24;
constexpr std::size_t kDescriptionWidth = 54;

// Appended as it stands, without wrap, so its line breaks and column alignment must be right here.
constexpr std::string_view kClosingText = R"(The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `run_case_entry<BODY>`    - Registers BODY as a case: it passes when BODY
                                returns without aborting.
    `CaseEntry::of_benchmark` - Registers a benchmark, run with --bench.
    `ShouldPanic::yes()`      - Marks a case that passes only when it aborts;
                                `ShouldPanic::with_message(TEXT)` also wants
                                TEXT in the abort message.
    `ignore = true`           - Marks a case that is not run; --ignored or
                                --include-ignored will run it.
)";

std::string head_of(const OptionSpec& option) {
    std::string head = "    ";
    if (option.letter != 0) {
        head += '-';
        head += option.letter;
        head += option.long_name.empty() ? " " : ", ";
    } else {
        // Four blanks take the place of "-h, ", so long names start in the same column with or
        // without a letter.
        head += "    ";
    }
    if (!option.long_name.empty()) {
        head += "--";
        head += option.long_name;
        head += ' ';
    }
    head += option.value_name;
    return head;
}

// Greedy packing of each source line's words into lines of at most 54.
std::vector<std::string> wrap(std::string_view description) {
    constexpr std::string_view kBlank = " \t\n";
    const auto first = description.find_first_not_of(kBlank);
    // Blank help gives no lines, and the option then shows its head alone.
    if (first == std::string_view::npos) return {};
    description = description.substr(first, description.find_last_not_of(kBlank) - first + 1);

    std::vector<std::string> lines;
    std::size_t line_start = 0;
    // The last line ends at the size itself, as min turns npos into it, and line_start then passes
    // the size and stops the loop.
    while (line_start <= description.size()) {
        const auto line_end = std::min(description.find('\n', line_start), description.size());
        const std::string_view source = description.substr(line_start, line_end - line_start);
        std::string line;
        std::size_t pos = 0;
        while ((pos = source.find_first_not_of(" \t", pos)) != std::string_view::npos) {
            const auto stop = std::min(source.find_first_of(" \t", pos), source.size());
            const std::string_view word = source.substr(pos, stop - pos);
            pos = stop;
            // The 1 is the joining space: 48 bytes held and a word of 5 make 54 and fit, while a
            // word of 6 starts a new line. A word over 54 bytes is not cut but gets a line of its
            // own.
            if (!line.empty() && line.size() + 1 + word.size() > kDescriptionWidth) {
                lines.push_back(std::move(line));
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += word;
        }
        // A source line break always ends the output line, and blank source lines leave nothing.
        if (!line.empty()) lines.push_back(std::move(line));
        line_start = line_end + 1;
    }
    return lines;
}

}  // namespace

std::string runner_help_text(std::string_view program_name) {
    std::string out = "Usage: ";
    out += program_name;
    out += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    const std::string indent(kDescriptionColumn, ' ');
    for (const OptionSpec& option : option_table()) {
        if (!option.listed) continue;
        std::string head = head_of(option);
        // Strictly less, so padding adds at least one blank: 23 bytes grow to 24, while a head of
        // 24 or more puts the description on the next line.
        if (head.size() < kDescriptionColumn) {
            head.resize(kDescriptionColumn, ' ');
        } else {
            head += '\n';
            head += indent;
        }
        out += head;
        const std::vector<std::string> lines = wrap(option.help);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                out += '\n';
                out += indent;
            }
            out += lines[i];
        }
        out += '\n';
    }
    out += "\n\n";
    out += kClosingText;
    return out;
}

}  // namespace caserunner
