/*
 * Turns the events of a run into console text, with one line for each case and a closing part once
 * the run is done. Up to that closing part, the text of an event is built as one string and handed
 * over in one emit_text call; the IoResult goes back to the caller and is empty when nothing
 * failed. A single-worker run writes a case's line in two parts, the head in case_started and the
 * result in case_finished, while a multi-worker run writes both at the end. The three free
 * functions at the top hold wording that the terse report prints too.
 */
#include "runner/reports/pretty_reporter.hpp"

#include "caserunner/support/text.hpp"

namespace caserunner {

// The leading line break sets the header apart from what was printed before. A count of 1 takes
// the singular and 0 the plural, as in "running 0 tests". The seed is shown only when there is
// one; it is what a later run needs to repeat the order.
IoResult write_run_started(const Console& console, std::size_t count, std::optional<std::uint64_t> seed) {
    std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
    line += '\n';
    return console.emit_text(line);
}

IoResult write_running_long(const Console& console, const CaseDescriptor& descriptor) {
    return console.emit_text(support::concat("test ", descriptor.name, " has been running for over 60 seconds\n"));
}

IoResult write_discovered(const Console& console, const CaseDescriptor& descriptor, std::string_view kind_word) {
    return console.emit_text(support::concat(descriptor.name, ": ", kind_word, "\n"));
}

PrettyReporter::PrettyReporter(Console console, std::size_t name_width, bool multi_worker,
                               std::optional<CaseTimeSettings> time_settings)
    : console_(console), name_width_(name_width), multi_worker_(multi_worker), time_settings_(time_settings) {}

IoResult PrettyReporter::discovery_started() { return std::nullopt; }

IoResult PrettyReporter::case_discovered(const CaseDescriptor& descriptor, std::string_view kind_word) {
    return write_discovered(console_, descriptor, kind_word);
}

IoResult PrettyReporter::discovery_finished(const DiscoverySummary& summary) {
    const auto counted = [](std::size_t n, std::string_view word) {
        return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
    };
    // The blank line comes only when there is something to count. Three tests and one benchmark
    // give "3 tests, 1 benchmark"; none at all give "0 tests, 0 benchmarks" without the blank
    // line.
    std::string text = summary.tests != 0 || summary.benchmarks != 0 ? "\n" : "";
    text += counted(summary.tests, "test") + ", " + counted(summary.benchmarks, "benchmark") + "\n";
    return console_.emit_text(text);
}

IoResult PrettyReporter::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
    return write_run_started(console_, count, seed);
}

IoResult PrettyReporter::case_started(const CaseDescriptor& descriptor) {
    // With several workers other cases may print before this one ends, which would cut a head
    // written now off from its result, so case_finished writes it instead. Both methods must test
    // the same flag, or the head appears twice or not at all.
    if (multi_worker_) return std::nullopt;
    return console_.emit_text(case_head(descriptor, name_width_));
}

IoResult PrettyReporter::case_running_long(const CaseDescriptor& descriptor) {
    return write_running_long(console_, descriptor);
}

IoResult PrettyReporter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                       const std::optional<Duration>& exec_time, std::string_view,
                                       const RunSummary&) {
    // The line (or its rest, after the head written as the case started)
    // goes out in one write.
    std::string line = multi_worker_ ? case_head(descriptor, name_width_) : std::string();
    switch (outcome.kind) {
        case CaseOutcome::Kind::Ok: line += console_.painted("ok", Colour::Green); break;
        case CaseOutcome::Kind::Failed:
        case CaseOutcome::Kind::FailedWithMessage: line += console_.painted("FAILED", Colour::Red); break;
        case CaseOutcome::Kind::Ignored: {
            // Both the declaration and the outcome are consulted for a reason; without one the
            // bare word stands.
            const std::optional<std::string_view> reason = ignore_reason(descriptor, outcome);
            line += reason ? console_.painted(support::concat("ignored, ", *reason), Colour::Yellow)
                           : console_.painted("ignored", Colour::Yellow);
            break;
        }
        case CaseOutcome::Kind::TimeLimitExceeded:
            line += console_.painted("FAILED (time limit exceeded)", Colour::Red);
            break;
        case CaseOutcome::Kind::Bench:
            line += console_.painted("bench", Colour::Cyan);
            line += support::concat(": ", outcome.text);
            break;
    }
    // A time appears only when there are settings and the case was timed. The class picks just the
    // colour, red for critical, yellow for warn and none for normal; the text is the same in all
    // three.
    if (time_settings_ && exec_time) {
        const std::string shown = " <" + seconds_text(*exec_time, 3) + "s>";
        switch (classify_time(descriptor, *exec_time, *time_settings_)) {
            case TimeClass::Critical: line += console_.painted(shown, Colour::Red); break;
            case TimeClass::Warn: line += console_.painted(shown, Colour::Yellow); break;
            case TimeClass::Normal: line += shown; break;
        }
    }
    line += '\n';
    return console_.emit_text(line);
}

// The first write that fails ends the report, and returning {failed} leaves success at its default
// of false.
RunVerdict PrettyReporter::run_finished(const RunSummary& summary) {
    if (summary.show_output)
        if (IoResult failed = write_section(console_, summary.successes, "successes")) return {failed};
    // An empty list gets no section, so when only one of the two holds entries, only that one is
    // written.
    if (summary.failed != 0) {
        if (!summary.failures.empty())
            if (IoResult failed = write_section(console_, summary.failures, "failures")) return {failed};
        if (!summary.time_failures.empty())
            if (IoResult failed = write_section(console_, summary.time_failures, "failures (time limit exceeded)"))
                return {failed};
    }
    if (IoResult failed = write_result_line(console_, summary)) return {failed};
    // The verdict can be false with no failed case, because succeeded() also wants run_errors to
    // be empty.
    return {std::nullopt, summary.succeeded()};
}

}  // namespace caserunner
