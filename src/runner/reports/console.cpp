/*
 * Builds the text shared by the console reports as whole strings and sends each finished section
 * through Console in one emit, so a section is fully composed before any of it is written.
 * Benchmark names are measured by name_width_of, and that width is what case_head pads them to.
 * The functions keep no state between calls.
 */
#include "runner/reports/console.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "caserunner/support/text.hpp"

namespace caserunner {

std::string Console::painted(std::string_view text, Colour colour) const {
    if (!colour_) return std::string(text);
    // The colour's number is the last digit of the code, so Red (1) gives ESC[31m; the enum values
    // must stay single digits.
    std::string piece = "\x1b[3";
    piece += static_cast<char>('0' + static_cast<int>(colour));
    piece += 'm';
    piece += text;
    piece += "\x1b[0m";
    return piece;
}

bool colour_wanted(const RunnerOptions& options) {
    switch (options.color) {
        case ColorMode::Always: return true;
        case ColorMode::Never: return false;
        // This asks about descriptor 1 itself, not the private report copy, so it has to run
        // before divert_raw_standard_output points 1 at standard error.
        case ColorMode::Auto: return !options.no_capture && ::isatty(STDOUT_FILENO) == 1;
    }
    return false;
}

std::size_t name_width_of(std::span<const SelectedCase> cases) {
    std::size_t width = 0;
    for (const SelectedCase& c : cases)
        if (c.descriptor.entry.is_benchmark()) width = std::max(width, c.descriptor.name.size());
    return width;
}

std::string case_head(const CaseDescriptor& d, std::size_t name_width) {
    std::string name(d.name);
    // The size check matters because resize would cut a longer name; with a width of 6, "sort"
    // gains two spaces.
    if (d.entry.is_benchmark() && name.size() < name_width) name.resize(name_width, ' ');
    std::string_view mode;
    if (!d.ignore) {
        // The first match wins, and an ignored case shows no mode at all.
        if (d.should_panic.expects_abort())
            mode = "should panic";
        else if (d.compile_fail)
            mode = "compile fail";
        else if (d.no_run)
            mode = "compile";
    }
    if (mode.empty()) return support::concat("test ", name, " ... ");
    return support::concat("test ", name, " - ", mode, " ... ");
}

std::string seconds_text(Duration duration, int decimals) {
    // to_chars, unlike printf, reads the same under any locale a case sets.
    char text[400];
    const double seconds = std::chrono::duration<double>(duration).count();
    // 400 characters hold the longest double in fixed form, 309 digits before the point, with the
    // few decimals asked for here.
    const auto [end, error] =
        std::to_chars(std::begin(text), std::end(text), seconds, std::chars_format::fixed, decimals);
    if (error != std::errc()) return "0";
    return std::string(text, end);
}

IoResult write_section(const Console& console, const std::vector<CaseRecord>& records, std::string_view heading) {
    std::string text = support::concat("\n", heading, ":\n");
    std::string outputs;
    for (const CaseRecord& record : records) {
        if (record.output.empty()) continue;
        outputs += support::concat("---- ", record.descriptor.name, " stdout ----\n");
        support::append_valid_utf8(outputs, record.output);
        outputs += '\n';
    }
    if (!outputs.empty()) {
        text += '\n';
        text += outputs;
    }
    text += support::concat("\n", heading, ":\n");
    std::vector<std::string_view> names;
    // The names are views into the records, which outlive this list. Only the list is sorted; the
    // outputs above keep the order of the records.
    for (const CaseRecord& record : records) names.push_back(record.descriptor.name);
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) text += support::concat("    ", name, "\n");
    return console.emit_text(text);
}

IoResult write_result_line(const Console& console, const RunSummary& summary) {
    std::string line;
    if (!summary.slowest.empty()) {
        line += "\nslowest tests:\n";
        for (const auto& [time, name] : summary.slowest)
            line += support::concat("    ", seconds_text(time, 3), "s ", name, "\n");
    }
    if (!summary.notes.empty()) {
        line += "\nnotes:\n";
        for (const std::string& note : summary.notes) line += support::concat("    ", note, "\n");
    }
    if (!summary.run_errors.empty()) {
        line += "\nerrors:\n";
        for (const std::string& error : summary.run_errors) line += support::concat("    ", error, "\n");
    }
    line += "\ntest result: ";
    // painted only returns the text, so the verdict can sit inside a line that still goes out in
    // one piece.
    line += summary.succeeded() ? console.painted("ok", Colour::Green) : console.painted("FAILED", Colour::Red);
    line += ". " + std::to_string(summary.passed) + " passed; " + std::to_string(summary.failed) + " failed; " +
            std::to_string(summary.ignored) + " ignored; " + std::to_string(summary.measured) + " measured; " +
            std::to_string(summary.filtered_out) + " filtered out";
    if (summary.exec_time) line += "; finished in " + seconds_text(*summary.exec_time, 2) + "s";
    line += "\n\n";
    return console.emit_text(line);
}

}  // namespace caserunner
