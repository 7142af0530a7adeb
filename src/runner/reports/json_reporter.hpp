#pragma once
// The JSON event stream: one object per line for every event of a run or a
// listing, each line written in one piece.

#include <string>
#include <string_view>

#include "runner/output/io.hpp"
#include "runner/reports/reporter.hpp"

namespace caserunner {

class JsonReporter final : public Reporter {
public:
    explicit JsonReporter(Output output) noexcept : output_(output) {}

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
    Output output_;
};

// A text as a JSON string body: \" \\ \b \t \n \f \r, \u00XX for the other
// control bytes and 0x7F, invalid UTF-8 as U+FFFD; everything else unchanged.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace caserunner
