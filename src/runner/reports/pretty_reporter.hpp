/*
 * Declares the report that prints a full line for each case, and three line writers that the terse
 * report calls so that both print the same text.
 */
#pragma once
// The pretty console report: one line per case.

#include <optional>

#include "runner/reports/console.hpp"
#include "runner/reports/reporter.hpp"

namespace caserunner {

// Keeps no counts of its own: the totals come from the summary at the end, and only the settings
// given at construction steer the output.
class PrettyReporter final : public Reporter {
public:
    PrettyReporter(Console console, std::size_t name_width, bool multi_worker,
                   std::optional<CaseTimeSettings> time_settings);

    IoResult discovery_started() override;
    IoResult case_discovered(const CaseDescriptor& descriptor, std::string_view kind_word) override;
    IoResult discovery_finished(const DiscoverySummary& summary) override;
    IoResult run_started(std::size_t count, std::optional<std::uint64_t> seed) override;
    IoResult case_started(const CaseDescriptor& descriptor) override;
    IoResult case_running_long(const CaseDescriptor& descriptor) override;
    IoResult case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                           const std::optional<Duration>& exec_time, std::string_view output,
                           const RunSummary& summary) override;
    RunVerdict run_finished(const RunSummary& summary) override;

private:
    Console console_;
    // Goes to case_head for each line, so it has to be known before the first case starts.
    std::size_t name_width_;
    // Decides whether case_started or case_finished writes the head.
    bool multi_worker_;
    // When empty, no line shows a time, even for a case that was timed.
    std::optional<CaseTimeSettings> time_settings_;
};

// Shared with the terse report, which prints these lines the same way.
IoResult write_run_started(const Console& console, std::size_t count, std::optional<std::uint64_t> seed);
IoResult write_running_long(const Console& console, const CaseDescriptor& descriptor);
IoResult write_discovered(const Console& console, const CaseDescriptor& descriptor, std::string_view kind_word);

}  // namespace caserunner
