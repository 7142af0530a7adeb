#pragma once
// Pieces shared by the two console reports: coloured output, case heads,
// the end-of-run sections and the result line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/output/io.hpp"
#include "runner/options/options.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/reports/reporter.hpp"
#include "runner/selection/selection.hpp"

namespace caserunner {

// The terminal's standard foreground colours.
enum class Colour : std::uint8_t { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

// Standard output for the console reports; each piece is flushed at once.
class Console {
public:
    Console(Output output, bool colour) noexcept : output_(output), colour_(colour) {}
    IoResult emit_text(std::string_view text) const { return output_.write(text); }
    // With colouring off, exactly emit_text: no escape byte at all.
    IoResult emit_coloured(std::string_view text, Colour colour) const { return emit_text(painted(text, colour)); }
    // The text in the colour, for a line composed of pieces and written at once.
    std::string painted(std::string_view text, Colour colour) const;

private:
    Output output_;
    bool colour_;
};

// Whether the console reports colour: always, or auto while capturing with
// standard output a terminal.
bool colour_wanted(const RunnerOptions& options);

// The width benchmark names are padded to: the longest benchmark name.
std::size_t name_width_of(std::span<const SelectedCase> cases);

// "test NAME ... " or "test NAME - MODE ... ".
std::string case_head(const CaseDescriptor& descriptor, std::size_t name_width);

// Seconds with the given number of decimals: 0.004, 0.03.
std::string seconds_text(Duration duration, int decimals);

// The section of one list of the summary: captured outputs, then the names.
IoResult write_section(const Console& console, const std::vector<CaseRecord>& records, std::string_view heading);

// The run's errors, if any ("\nerrors:\n    ...\n"), then its counts:
// "\ntest result: ok. 33 passed; ... finished in 0.03s\n\n".
IoResult write_result_line(const Console& console, const RunSummary& summary);

}  // namespace caserunner
