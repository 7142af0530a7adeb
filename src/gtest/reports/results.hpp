#pragma once
// What GoogleTest's console, XML and JSON reports share: each test's facts
// (its suite, name, parameters, place), the run's tests grouped by suite in
// GoogleTest's order, and each test's result as the report shows it, made
// from the runner's outcome and the front-end's record of the test.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gtest/reports/test_record.hpp"
#include "runner/front_end.hpp"

namespace caserunner::gtest {

struct TestFacts {
    std::string suite;
    std::string name;
    std::string full_name;        // Suite.Name
    std::string type_param;       // empty: none
    std::string value_param;      // empty: none
    bool has_type_param = false;
    bool has_value_param = false;
    std::string file;
    int line = 0;
    bool disabled = false;
};
TestFacts facts_of(const CaseDescriptor& descriptor);

// ", where TypeParam = int" / ", where GetParam() = 7", or nothing.
std::string parameter_comment(const TestFacts& facts);

struct TestResult {
    enum class State : std::uint8_t { Passed, Failed, Skipped, Disabled };
    State state = State::Passed;
    std::vector<TestPart> parts;
    // Parts the runner adds (a crash, a time limit): not in the test's
    // output, so the console shows them after it.
    std::size_t added_parts = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<std::pair<std::string, std::string>> suite_properties;
    std::vector<std::pair<std::string, std::string>> run_properties;
    std::int64_t start_ms = 0;  // 0: never started
    std::int64_t elapsed_ms = 0;
};

// The run's tests by suite, in table order: suites in order of their first test.
struct SuitePlan {
    std::string name;
    std::string type_param;
    bool has_type_param = false;
    std::vector<std::size_t> tests;  // indexes into RunPlan::tests
    std::size_t to_run = 0;          // tests that run (not disabled)
};
struct RunPlan {
    std::vector<TestFacts> tests;
    std::vector<std::size_t> suite_of;  // per test
    std::vector<SuitePlan> suites;
    std::unordered_map<const void*, std::size_t> index;  // by the descriptor's context
    std::size_t to_run = 0;
    std::size_t suites_to_run = 0;
    std::size_t disabled = 0;  // disabled tests that do not run
};
RunPlan plan_of(std::span<const CaseDescriptor> cases);

// Results as they arrive, with each test's start for those the front-end
// could not time (a crash).
class ResultBook {
public:
    explicit ResultBook(std::span<const CaseDescriptor> cases);
    const RunPlan& plan() const noexcept { return plan_; }
    void started(const CaseDescriptor& descriptor);
    // The test's index, and its result, kept.
    std::optional<std::size_t> finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                        const std::optional<Duration>& exec_time);
    const std::optional<TestResult>& result(std::size_t test) const { return results_[test]; }
    std::int64_t run_start_ms() const noexcept { return run_start_ms_; }

private:
    RunPlan plan_;
    std::vector<std::optional<TestResult>> results_;
    std::vector<std::optional<std::chrono::steady_clock::time_point>> starts_;
    std::int64_t run_start_ms_;
};

// One suite's results as a document shows them, a test the run never
// reported (it stopped early) as not run; and its counts and span.
struct SuiteResults {
    std::vector<std::pair<const TestFacts*, TestResult>> tests;
    std::size_t failures = 0;
    std::size_t disabled = 0;
    std::size_t skipped = 0;
    std::int64_t start_ms = 0;  // its first test's start (the run's, if none started)
    std::int64_t elapsed_ms = 0;
    std::vector<std::pair<std::string, std::string>> properties;  // from its set-up and tear-down
};
SuiteResults results_of(const ResultBook& book, const SuitePlan& suite);

// A report written whole once the run has ended (the XML and JSON documents).
class DocumentReport : public ::caserunner::Reporter {
public:
    explicit DocumentReport(const front_end::ReportSetup& setup) : out_(setup.output), book_(setup.cases) {}
    IoResult discovery_started() final { return std::nullopt; }
    IoResult case_discovered(const CaseDescriptor&, std::string_view) final { return std::nullopt; }
    IoResult discovery_finished(const DiscoverySummary&) final { return std::nullopt; }
    IoResult run_started(std::size_t, std::optional<std::uint64_t>) final { return std::nullopt; }
    IoResult case_started(const CaseDescriptor& descriptor) final {
        book_.started(descriptor);
        return std::nullopt;
    }
    IoResult case_running_long(const CaseDescriptor&) final { return std::nullopt; }
    IoResult case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                           const std::optional<Duration>& exec_time, std::string_view, const RunSummary&) final {
        (void)book_.finished(descriptor, outcome, exec_time);
        return std::nullopt;
    }
    RunVerdict run_finished(const RunSummary& summary) final {
        return {out_.write(document(summary)), summary.succeeded()};
    }

protected:
    virtual std::string document(const RunSummary& summary) const = 0;
    const ResultBook& book() const noexcept { return book_; }

private:
    Output out_;
    ResultBook book_;
};

// The properties the environments' set-ups recorded, in any test.
std::vector<std::pair<std::string, std::string>> run_properties(const ResultBook& book);

// The run's time in milliseconds.
std::int64_t run_elapsed_ms(const RunSummary& summary);

struct TestEntry;
// What a listing document holds: each of the registry's suites, in its
// order, with the facts of its tests in `selected`.
std::vector<std::pair<std::string, std::vector<TestFacts>>> listed_suites(const std::vector<const TestEntry*>& selected);

// Whether tests named DISABLED_ run (--gtest_also_run_disabled_tests).
bool disabled_tests_run();

// TEXT with each sequence that is not UTF-8 as U+FFFD: a document's reader
// would reject the whole document otherwise.
std::string valid_utf8(std::string_view text);

std::int64_t now_ms();
// GoogleTest's texts of times: seconds as "0.031" (XML), and with an "s"
// (JSON); timestamps in local time with milliseconds (XML) and in UTC to
// the second (JSON).
std::string seconds_text(std::int64_t ms);
std::string local_timestamp(std::int64_t ms);
std::string utc_timestamp(std::int64_t ms);

}  // namespace caserunner::gtest
