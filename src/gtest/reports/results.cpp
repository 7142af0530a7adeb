/*
 * Turns the runner's descriptors and outcomes into the facts and results that the reports print.
 * plan_of() lays out tests and suites once, and ResultBook then keeps one slot per test of that
 * plan, so a test's position in the plan is the key shared by facts, start times and results. A
 * run calls started() and then finished() for a test; finished() prefers the record the test left
 * and otherwise falls back on times measured here. results_of(), run_properties() and
 * listed_suites() gather these for whole documents, and the rest formats text and times.
 */
#include "gtest/reports/results.hpp"

#include <algorithm>
#include <ctime>
#include <sstream>

#include "caserunner/support/text.hpp"
#include "gtest/registry.hpp"

namespace caserunner::gtest {
namespace {

// The runner's account of a failure it saw (the process crashed, exited or
// was stopped), in a test report's words.
std::string plain_voice(std::string note) {
    // Both phrases are 8 characters long, so the search goes on right behind the replaced text.
    // "the case exited" leaves this function as "The test exited."
    for (std::size_t at = 0; (at = note.find("the case", at)) != std::string::npos; at += 8) note.replace(at, 8, "the test");
    if (!note.empty() && note[0] >= 'a' && note[0] <= 'z') note[0] = static_cast<char>(note[0] - 'a' + 'A');
    if (!note.empty() && note.back() != '.') note += '.';
    return note;
}

// Whole milliseconds, cut off rather than rounded: 1.9 ms gives 1.
std::int64_t to_ms(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace

// A descriptor's context must be null or point to a TestEntry, as the cast cannot check it. With
// an entry the facts come from GoogleTest's TestInfo, otherwise from the full name.
TestFacts facts_of(const CaseDescriptor& descriptor) {
    TestFacts facts;
    facts.full_name = std::string(descriptor.name);
    facts.disabled = descriptor.ignore;
    facts.file = std::string(descriptor.source_path);
    facts.line = static_cast<int>(descriptor.start_line);
    const auto* entry = static_cast<const TestEntry*>(descriptor.context);
    if (entry != nullptr && entry->info != nullptr) {
        const ::testing::TestInfo& info = *entry->info;
        facts.suite = info.test_suite_name();
        facts.name = info.name();
        // Null means the test has no such parameter. The flag keeps that apart from a parameter
        // whose text is empty.
        if (const char* type = info.type_param()) {
            facts.type_param = type;
            facts.has_type_param = true;
        }
        if (const char* value = info.value_param()) {
            facts.value_param = value;
            facts.has_value_param = true;
        }
        // Replaces the descriptor's line, so the descriptors that listed_suites() builds without
        // one still get the right line.
        facts.line = info.line();
    } else {
        // Splits at the first dot: "Math.Adds" gives "Math" and "Adds". Without a dot the whole
        // name is the suite and the test's name is empty.
        const std::size_t dot = facts.full_name.find('.');
        facts.suite = facts.full_name.substr(0, dot);
        facts.name = dot == std::string::npos ? std::string() : facts.full_name.substr(dot + 1);
    }
    return facts;
}

// For a test with both parameters the result reads like ", where TypeParam = int and GetParam() =
// 5"; with neither it is empty, so callers can append it unconditionally.
std::string parameter_comment(const TestFacts& facts) {
    if (!facts.has_type_param && !facts.has_value_param) return {};
    std::string text = ", where ";
    if (facts.has_type_param) text += "TypeParam = " + facts.type_param;
    if (facts.has_type_param && facts.has_value_param) text += " and ";
    if (facts.has_value_param) text += "GetParam() = " + facts.value_param;
    return text;
}

// Enters all suites first, in the registry's order, so that those without a selected test are
// kept. Tests then follow in the order of `selected`.
std::vector<std::pair<std::string, std::vector<TestFacts>>> listed_suites(const std::vector<const TestEntry*>& selected) {
    const Registry& registry = Registry::get();
    std::unordered_map<const Suite*, std::size_t> place;
    std::vector<std::pair<std::string, std::vector<TestFacts>>> suites;
    for (const auto& suite : registry.suites) {
        place.emplace(suite.get(), suites.size());
        suites.emplace_back(suite->name, std::vector<TestFacts>());
    }
    for (const TestEntry* test : selected) {
        const auto at = place.find(test->suite);
        if (at == place.end()) continue;
        // A descriptor is filled in just to go through facts_of(), which gives the listing the
        // same facts as a run. The entry's info must be set, since it is read here without a
        // check.
        CaseDescriptor descriptor;
        descriptor.name = test->full_name;
        descriptor.context = test;
        descriptor.source_path = test->info->file();
        suites[at->second].second.push_back(facts_of(descriptor));
    }
    return suites;
}

// Sums up one suite from the book. A test that has no result yet counts as disabled.
SuiteResults results_of(const ResultBook& book, const SuitePlan& suite) {
    SuiteResults results;
    std::int64_t first = 0, last = 0;
    for (const std::size_t test : suite.tests) {
        TestResult result;
        result.state = TestResult::State::Disabled;
        if (const auto& reported = book.result(test)) result = *reported;
        if (result.state == TestResult::State::Failed) ++results.failures;
        if (result.state == TestResult::State::Disabled) ++results.disabled;
        if (result.state == TestResult::State::Skipped) ++results.skipped;
        // A start of 0 means the test has no time, and it stays out of the span. Tests starting at
        // 1000 for 200 ms and at 1100 for 400 ms give first 1000 and last 1500, hence 500 ms, not
        // the sum of 600.
        if (result.start_ms != 0) {
            if (first == 0 || result.start_ms < first) first = result.start_ms;
            last = std::max(last, result.start_ms + result.elapsed_ms);
        }
        for (const auto& [key, value] : result.suite_properties) set_property(results.properties, key, value);
        // The pointer leads into the book's plan, so these results must not outlive the book. The
        // result is moved last, after its times and properties were read.
        results.tests.emplace_back(&book.plan().tests[test], std::move(result));
    }
    // With no timed test the suite takes the run's start, and its elapsed time is 0.
    results.start_ms = first != 0 ? first : book.run_start_ms();
    results.elapsed_ms = last - first;
    return results;
}

// Merges the tests' run-wide properties in plan order, not in the order in which the tests
// finished.
std::vector<std::pair<std::string, std::string>> run_properties(const ResultBook& book) {
    std::vector<std::pair<std::string, std::string>> properties;
    for (std::size_t test = 0; test < book.plan().tests.size(); ++test)
        if (const auto& result = book.result(test))
            for (const auto& [key, value] : result->run_properties) set_property(properties, key, value);
    return properties;
}

std::int64_t run_elapsed_ms(const RunSummary& summary) {
    return summary.exec_time ? std::chrono::duration_cast<std::chrono::milliseconds>(*summary.exec_time).count() : 0;
}

bool disabled_tests_run() { return ::testing::FLAGS_gtest_also_run_disabled_tests; }

// Numbers the tests in the order given and the suites by first appearance. A.x, B.y, A.z give the
// suites A with tests 0 and 2 and B with test 1, and suite_of is 0, 1, 0.
RunPlan plan_of(std::span<const CaseDescriptor> cases) {
    RunPlan plan;
    const bool run_disabled = disabled_tests_run();
    std::unordered_map<std::string, std::size_t> suite_index;
    plan.tests.reserve(cases.size());
    plan.suite_of.reserve(cases.size());
    for (const CaseDescriptor& descriptor : cases) {
        TestFacts facts = facts_of(descriptor);
        // The current number of suites is the position a new one will get; for a known name the
        // stored position stays.
        const auto [at, added] = suite_index.try_emplace(facts.suite, plan.suites.size());
        if (added) {
            SuitePlan suite;
            suite.name = facts.suite;
            suite.type_param = facts.type_param;
            suite.has_type_param = facts.has_type_param;
            plan.suites.push_back(std::move(suite));
        }
        // Taken after the push_back above, which may move the suites in memory and would leave an
        // earlier reference dangling.
        SuitePlan& suite = plan.suites[at->second];
        const std::size_t test = plan.tests.size();
        suite.tests.push_back(test);
        // When disabled tests are run too, they count as tests to run and plan.disabled stays 0.
        if (!facts.disabled || run_disabled) {
            ++suite.to_run;
            ++plan.to_run;
        } else {
            ++plan.disabled;
        }
        plan.index.emplace(descriptor.context != nullptr ? descriptor.context : static_cast<const void*>(&descriptor),
                           test);
        plan.suite_of.push_back(at->second);
        // The facts are moved out last, as the lines above still read their suite and their
        // disabled flag.
        plan.tests.push_back(std::move(facts));
    }
    for (const SuitePlan& suite : plan.suites)
        if (suite.to_run > 0) ++plan.suites_to_run;
    return plan;
}

// The plan's size sets the number of slots for results and start times, so a position from the
// plan is valid in both. The run's start is the moment the book is made.
ResultBook::ResultBook(std::span<const CaseDescriptor> cases)
    : plan_(plan_of(cases)), results_(plan_.tests.size()), starts_(plan_.tests.size()), run_start_ms_(now_ms()) {}

// Uses the steady clock because this time is only subtracted from a later one, and a change of the
// system clock must not distort it.
void ResultBook::started(const CaseDescriptor& descriptor) {
    const auto at = plan_.index.find(descriptor.context);
    if (at != plan_.index.end()) starts_[at->second] = std::chrono::steady_clock::now();
}

// Stores the test's result and returns its position in the plan, or nothing when the plan does not
// know the descriptor. The record gives parts, properties and times; the outcome decides the
// state.
std::optional<std::size_t> ResultBook::finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                                const std::optional<Duration>& exec_time) {
    const auto at = plan_.index.find(descriptor.context);
    if (at == plan_.index.end()) return std::nullopt;
    const std::size_t test = at->second;
    TestResult result;
    std::optional<TestRecord> record;
    if (!outcome.detail.empty()) record = decode(outcome.detail);
    if (record) {
        result.parts = std::move(record->parts);
        result.properties = std::move(record->properties);
        result.suite_properties = std::move(record->suite_properties);
        result.run_properties = std::move(record->run_properties);
        result.start_ms = record->start_ms;
        // Cut to whole milliseconds: 1999 µs gives 1.
        result.elapsed_ms = record->elapsed_us / 1000;
    } else {
        // No record (the process ended in the test, or the test never ran):
        // timed from outside.
        if (starts_[test]) {
            const auto elapsed = std::chrono::steady_clock::now() - *starts_[test];
            // The runner's own measurement wins when there is one. The start is reckoned back from
            // now: finishing at 10000 with 250 ms since started() gives 9750.
            result.elapsed_ms = exec_time ? std::chrono::duration_cast<std::chrono::milliseconds>(*exec_time).count()
                                          : to_ms(elapsed);
            result.start_ms = now_ms() - to_ms(elapsed);
        }
    }
    // Used after the record's parts are in place, so added parts are always the last ones. The
    // console report relies on that when it prints the last added_parts entries.
    const auto add = [&](TestPart::Kind kind, std::string message) {
        result.parts.push_back({kind, "", -1, std::move(message)});
        ++result.added_parts;
    };
    using Kind = CaseOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Ok:
        case Kind::Bench: result.state = TestResult::State::Passed; break;
        case Kind::Failed:
            result.state = TestResult::State::Failed;
            // With a record no text is added, because the failures come from its own parts.
            if (!record) add(TestPart::Kind::Fatal, "The test failed.");
            break;
        case Kind::FailedWithMessage:
            result.state = TestResult::State::Failed;
            // Added even when there is a record, since this message is the runner's and not the
            // test's.
            add(TestPart::Kind::Fatal, plain_voice(outcome.text));
            break;
        case Kind::TimeLimitExceeded:
            result.state = TestResult::State::Failed;
            add(TestPart::Kind::Fatal, "The test ran past its time limit and was stopped (RUNNER_TEST_TIMEOUT sets it).");
            break;
        case Kind::Ignored: {
            // An ignored outcome is a skip if the record says the test ran or holds a skip part.
            // It means disabled only if the descriptor is marked ignored and there is no record.
            bool skipped = record && record->ran;
            for (const TestPart& part : result.parts) skipped = skipped || part.kind == TestPart::Kind::Skip;
            if (!skipped && descriptor.ignore && !record) {
                result.state = TestResult::State::Disabled;
                // Zero keeps the test out of the suite's time span in results_of().
                result.start_ms = 0;
                result.elapsed_ms = 0;
            } else {
                result.state = TestResult::State::Skipped;
                // Stopped by a set-up's skip before it ran: that skip's message.
                if (!skipped) add(TestPart::Kind::Skip, outcome.text);
            }
            break;
        }
    }
    results_[test] = std::move(result);
    return test;
}

std::string valid_utf8(std::string_view text) {
    return support::is_valid_utf8(text) ? std::string(text) : support::to_valid_utf8(text);
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Six significant digits: 1500 gives "1.5", and 1234567 gives "1234.57".
std::string seconds_text(std::int64_t ms) {
    // A double at the stream's default precision, as GoogleTest writes it.
    std::ostringstream text;
    text << static_cast<double>(ms) * 1e-3;
    return text.str();
}

namespace {
// For 1500 ms the UTC form is 1970-01-01T00:00:01Z, without the fraction; the local form ends in
// .500 and names no zone. A time that cannot be converted gives an empty string.
std::string timestamp(std::int64_t ms, bool local) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    if ((local ? ::localtime_r(&seconds, &parts) : ::gmtime_r(&seconds, &parts)) == nullptr) return {};
    char text[64];
    if (local)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}
}  // namespace

std::string local_timestamp(std::int64_t ms) { return timestamp(ms, true); }
std::string utc_timestamp(std::int64_t ms) { return timestamp(ms, false); }

}  // namespace caserunner::gtest
