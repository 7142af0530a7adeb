#pragma once
// The run's bookkeeping and the interface every report format implements.
// All of it lives on the main thread; nothing here needs a lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserunner/case.hpp"
#include "runner/output/io.hpp"
#include "runner/execution/outcome.hpp"

namespace caserunner {

// A case and the output that goes with it in the summary's lists.
struct CaseRecord {
    CaseDescriptor descriptor;
    std::string output;
    std::optional<std::string> skip_reason = std::nullopt;  // given by skip() at run time
};

struct RunSummary {
    std::optional<OutputFile> log;
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    std::optional<Duration> exec_time;
    std::vector<CaseRecord> failures;
    std::vector<CaseRecord> successes;
    std::vector<CaseRecord> ignored_cases;
    std::vector<CaseRecord> time_failures;
    bool show_output = false;
    // Failures of the run that no case answers for (a case's late thread
    // that brought the process down, an interruption): the run fails, and
    // every report says why.
    std::vector<std::string> run_errors;
    // What the run noticed that fails nothing (a case that changed what the
    // cases beside it share), once per thing noticed.
    std::vector<std::string> notes;
    // With --report-time: the slowest cases and their times, slowest first.
    bool show_slowest = false;
    std::vector<std::pair<Duration, std::string>> slowest;

    std::size_t current_test_count() const noexcept { return passed + failed + ignored + measured; }
    bool succeeded() const noexcept { return failed == 0 && run_errors.empty(); }
};

struct DiscoverySummary {
    std::optional<OutputFile> log;
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

// The answer to run_finished: an I/O error, or whether the run succeeded.
struct RunVerdict {
    IoResult error;
    bool success = false;
    // Every case was ignored or skipped: none passed, failed or was measured.
    bool only_ignored = false;
    // Stopped from outside (SIGTERM, SIGINT, SIGHUP).
    bool interrupted = false;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual IoResult discovery_started() = 0;
    virtual IoResult case_discovered(const CaseDescriptor& descriptor, std::string_view kind_word) = 0;
    virtual IoResult discovery_finished(const DiscoverySummary& summary) = 0;
    virtual IoResult run_started(std::size_t count, std::optional<std::uint64_t> seed) = 0;
    virtual IoResult case_started(const CaseDescriptor& descriptor) = 0;
    virtual IoResult case_running_long(const CaseDescriptor& descriptor) = 0;
    // `summary` is the summary before this case is counted.
    virtual IoResult case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                   const std::optional<Duration>& exec_time, std::string_view output,
                                   const RunSummary& summary) = 0;
    virtual RunVerdict run_finished(const RunSummary& summary) = 0;
};

}  // namespace caserunner
