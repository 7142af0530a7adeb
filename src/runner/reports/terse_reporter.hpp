/*
 * Declares the compact report, whose counters carry the state of the current row from one finished
 * case to the next.
 */
#pragma once
// The terse console report: one character per case, in rows.

#include "runner/reports/console.hpp"
#include "runner/reports/reporter.hpp"

namespace caserunner {

class TerseReporter final : public Reporter {
public:
    TerseReporter(Console console, std::size_t name_width, bool multi_worker);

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
    // Adds one mark to the row and moves both counters on; passed and ignored cases come through
    // here, while failures write their own line.
    IoResult short_result(std::string_view mark, Colour colour);
    // " COUNT/TOTAL" and a line break, ending the row.
    std::string progress_marker();

    Console console_;
    std::size_t name_width_;
    bool multi_worker_;
    // The count handed to run_started.
    std::size_t total_ = 0;
    // Goes up with each mark and each failure, and is not reset by a new row.
    std::size_t count_ = 0;
    // Marks in the open row. A nonzero value tells a failure to end the row before its own line.
    std::size_t column_ = 0;
};

}  // namespace caserunner
