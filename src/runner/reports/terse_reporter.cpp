/*
 * Prints a run compactly: a coloured mark for each passed or ignored case, gathered in rows, and a
 * separate line for a failure or a benchmark. run_started sets total_, and count_ and column_
 * advance as cases finish; together they feed the "COUNT/TOTAL" text that ends a row, so
 * run_started has to come before the first result. The run header, the listing lines and the
 * long-running notice come from the pretty report's writers.
 */
#include "runner/reports/terse_reporter.hpp"

#include "caserunner/support/text.hpp"
#include "runner/reports/pretty_reporter.hpp"

namespace caserunner {
namespace {

// Short results per row: a progress marker ends the row after 87 of them.
constexpr std::size_t kRowLength = 88;

}  // namespace

TerseReporter::TerseReporter(Console console, std::size_t name_width, bool multi_worker)
    : console_(console), name_width_(name_width), multi_worker_(multi_worker) {}

IoResult TerseReporter::discovery_started() { return std::nullopt; }

IoResult TerseReporter::case_discovered(const CaseDescriptor& descriptor, std::string_view kind_word) {
    return write_discovered(console_, descriptor, kind_word);
}

IoResult TerseReporter::discovery_finished(const DiscoverySummary&) { return std::nullopt; }

IoResult TerseReporter::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
    // Kept for the progress markers and for the single-case check in run_finished.
    total_ = count;
    return write_run_started(console_, count, seed);
}

IoResult TerseReporter::case_started(const CaseDescriptor& descriptor) {
    // A test writes nothing until its result is known, as that is usually a bare mark; only a
    // benchmark's line opens with the head here.
    if (multi_worker_ || !descriptor.entry.is_benchmark()) return std::nullopt;
    return console_.emit_text(case_head(descriptor, name_width_));
}

IoResult TerseReporter::case_running_long(const CaseDescriptor& descriptor) {
    return write_running_long(console_, descriptor);
}

std::string TerseReporter::progress_marker() {
    // With the column back at 0 the next mark opens a new row, whether a full row or a failure
    // ended this one.
    column_ = 0;
    return " " + std::to_string(count_) + "/" + std::to_string(total_) + "\n";
}

IoResult TerseReporter::short_result(std::string_view mark, Colour colour) {
    std::string piece = console_.painted(mark, colour);
    ++count_;
    ++column_;
    // Both counters go up before this check, so the marker includes the case just marked: with 200
    // cases and no failures, the 87th mark is followed by " 87/200". As progress_marker sets
    // column_ back to 0, it never reaches kRowLength.
    if (column_ % kRowLength == kRowLength - 1) piece += progress_marker();
    return console_.emit_text(piece);
}

IoResult TerseReporter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                      const std::optional<Duration>&, std::string_view, const RunSummary&) {
    switch (outcome.kind) {
        case CaseOutcome::Kind::Ok: return short_result(".", Colour::Green);
        case CaseOutcome::Kind::Ignored: return short_result("i", Colour::Yellow);
        case CaseOutcome::Kind::Failed:
        case CaseOutcome::Kind::FailedWithMessage:
        case CaseOutcome::Kind::TimeLimitExceeded: {
            // An open row is closed first, so that the name starts a line. The marker is built
            // before count_ goes up and leaves this case out: after 5 marks in a run of 20 it
            // reads " 5/20", then comes the failure line, and count_ becomes 6.
            std::string line = column_ != 0 ? progress_marker() : std::string();
            ++count_;
            line += support::concat(descriptor.name, " --- ");
            line += console_.painted("FAILED", Colour::Red);
            line += '\n';
            return console_.emit_text(line);
        }
        case CaseOutcome::Kind::Bench: {
            // In a single-worker run case_started has already written the head, so only the rest
            // of the line follows.
            std::string line = multi_worker_ ? case_head(descriptor, name_width_) : std::string();
            line += console_.painted("bench", Colour::Cyan);
            line += support::concat(": ", outcome.text, "\n");
            return console_.emit_text(line);
        }
    }
    return std::nullopt;
}

RunVerdict TerseReporter::run_finished(const RunSummary& summary) {
    if (summary.show_output)
        if (IoResult failed = write_section(console_, summary.successes, "successes")) return {failed};
    if (summary.failed != 0)
        if (IoResult failed = write_section(console_, summary.failures, "failures")) return {failed};
    if (IoResult failed = write_result_line(console_, summary)) return {failed};
    // Only a run of exactly one case, and that one ignored, gets this extra line; without a reason
    // nothing is added.
    if (total_ == 1 && summary.ignored_cases.size() == 1) {
        // A skip's reason, else the declaration's.
        const CaseRecord& only = summary.ignored_cases.front();
        const std::optional<std::string_view> reason =
            only.skip_reason ? std::optional<std::string_view>(*only.skip_reason) : only.descriptor.ignore_message;
        if (reason)
            if (IoResult failed = console_.emit_text(
                    support::concat("test: ", only.descriptor.name, ", ignore_message: ", *reason, "\n\n")))
                return {failed};
    }
    return {std::nullopt, summary.succeeded()};
}

}  // namespace caserunner
