#pragma once
// The JUnit XML report: the declaration when the run starts, then the whole
// document on one line when it ends.

#include <string>
#include <string_view>
#include <vector>

#include "runner/output/io.hpp"
#include "runner/reports/reporter.hpp"

namespace caserunner {

class JUnitReporter final : public Reporter {
public:
    explicit JUnitReporter(Output output) noexcept : output_(output) {}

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
    struct StoredResult {
        CaseDescriptor descriptor;
        CaseOutcome outcome;
        Duration duration;
        std::string output;
    };

    Output output_;
    std::vector<StoredResult> results_;
};

// Captured output as character data: CDATA sections, line breaks as &#xA;.
// Invalid UTF-8 becomes U+FFFD and characters XML cannot hold become \u{hex};
// an XML reader reads back everything else exactly (carriage returns aside,
// which XML turns into line breaks).
std::string junit_character_data(std::string_view output);
// An attribute value: & < " as entities, line break, tab and carriage return
// as character references; invalid UTF-8 and characters XML cannot hold as
// in character data.
std::string junit_attribute(std::string_view text);

}  // namespace caserunner
