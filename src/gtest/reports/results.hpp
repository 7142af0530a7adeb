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

struct TestEntry;
// The tests of each of the registry's suites, in its order of suites.
std::vector<std::vector<const TestEntry*>> by_suite(const std::vector<const TestEntry*>& tests);

// Whether tests named DISABLED_ run (--gtest_also_run_disabled_tests).
bool disabled_tests_run();

std::int64_t now_ms();
// GoogleTest's texts of times: seconds as "0.031" (XML), and with an "s"
// (JSON); timestamps in local time with milliseconds (XML) and in UTC to
// the second (JSON).
std::string seconds_text(std::int64_t ms);
std::string local_timestamp(std::int64_t ms);
std::string utc_timestamp(std::int64_t ms);

}  // namespace caserunner::gtest
