// GoogleTest's JSON document (--gtest_output=json): the XML document's
// facts as GoogleTest's JSON shapes them; and the listing document.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/registry.hpp"
#include "gtest/reports/reports.hpp"
#include "gtest/reports/results.hpp"

namespace caserunner::gtest {
namespace {

std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(ch));
                    out += escaped;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Members of one object, one per line at `indent`, joined by commas.
class Members {
public:
    explicit Members(std::string& out, std::string indent) : out_(out), indent_(std::move(indent)) {}
    void text(std::string_view name, std::string_view value) { raw(name, json_text(value)); }
    void number(std::string_view name, std::size_t value) { raw(name, std::to_string(value)); }
    void raw(std::string_view name, const std::string& value) {
        if (!first_) out_ += ",\n";
        first_ = false;
        out_ += indent_ + json_text(name) + ": " + value;
    }

private:
    std::string& out_;
    std::string indent_;
    bool first_ = true;
};

std::string duration_text(std::int64_t ms) { return seconds_text(ms) + "s"; }

void test_head(Members& members, const TestFacts& facts) {
    members.text("name", facts.name);
    if (facts.has_value_param) members.text("value_param", facts.value_param);
    if (facts.has_type_param) members.text("type_param", facts.type_param);
    members.text("file", facts.file);
    members.raw("line", std::to_string(facts.line));
}

std::string test_object(const TestFacts& facts, const TestResult& result) {
    std::string out = "        {\n";
    Members members(out, "          ");
    test_head(members, facts);
    const bool disabled = result.state == TestResult::State::Disabled;
    members.text("status", disabled ? "NOTRUN" : "RUN");
    members.text("result", disabled                                        ? "SUPPRESSED"
                           : result.state == TestResult::State::Skipped ? "SKIPPED"
                                                                         : "COMPLETED");
    members.text("timestamp", utc_timestamp(result.start_ms));
    members.text("time", duration_text(result.elapsed_ms));
    members.text("classname", facts.suite);
    for (const auto& [key, value] : result.properties) members.text(key, value);
    std::string failures;
    for (const TestPart& part : result.parts) {
        if (part.kind == TestPart::Kind::Skip) continue;
        if (!failures.empty()) failures += ",\n";
        failures += "            {\n              \"failure\": " +
                    json_text((part.file.empty() ? std::string("unknown file") : part.location()) + "\n" + part.message) +
                    ",\n              \"type\": \"\"\n            }";
    }
    if (!failures.empty()) members.raw("failures", "[\n" + failures + "\n          ]");
    return out + "\n        }";
}

class JsonReport final : public ::caserunner::Reporter {
public:
    explicit JsonReport(const front_end::ReportSetup& setup) : out_(setup.output), book_(setup.cases) {}

    IoResult discovery_started() override { return std::nullopt; }
    IoResult case_discovered(const CaseDescriptor&, std::string_view) override { return std::nullopt; }
    IoResult discovery_finished(const DiscoverySummary&) override { return std::nullopt; }
    IoResult run_started(std::size_t, std::optional<std::uint64_t>) override { return std::nullopt; }
    IoResult case_started(const CaseDescriptor& descriptor) override {
        book_.started(descriptor);
        return std::nullopt;
    }
    IoResult case_running_long(const CaseDescriptor&) override { return std::nullopt; }
    IoResult case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                           const std::optional<Duration>& exec_time, std::string_view, const RunSummary&) override {
        (void)book_.finished(descriptor, outcome, exec_time);
        return std::nullopt;
    }

    RunVerdict run_finished(const RunSummary& summary) override {
        const RunPlan& plan = book_.plan();
        std::string suites;
        std::size_t failures = 0;
        for (const SuitePlan& suite : plan.suites) {
            std::size_t suite_failures = 0, disabled = 0;
            std::int64_t first = 0, last = 0;
            std::string tests;
            for (const std::size_t test : suite.tests) {
                TestResult result;
                result.state = TestResult::State::Disabled;
                if (const auto& reported = book_.result(test)) result = *reported;
                if (result.state == TestResult::State::Failed) ++suite_failures;
                if (result.state == TestResult::State::Disabled) ++disabled;
                if (result.start_ms != 0) {
                    if (first == 0 || result.start_ms < first) first = result.start_ms;
                    last = std::max(last, result.start_ms + result.elapsed_ms);
                }
                if (!tests.empty()) tests += ",\n";
                tests += test_object(plan.tests[test], result);
            }
            failures += suite_failures;
            if (!suites.empty()) suites += ",\n";
            suites += "    {\n";
            Members members(suites, "      ");
            members.text("name", suite.name);
            members.number("tests", suite.tests.size());
            members.number("failures", suite_failures);
            members.number("disabled", disabled);
            members.number("errors", 0);
            members.text("timestamp", utc_timestamp(first != 0 ? first : book_.run_start_ms()));
            members.text("time", duration_text(last - first));
            members.raw("testsuite", "[\n" + tests + "\n      ]");
            suites += "\n    }";
        }
        if (!summary.run_errors.empty()) {
            // Failures no test answers for, as the XML document has them.
            std::string failures_of_run;
            for (const std::string& error : summary.run_errors) {
                if (!failures_of_run.empty()) failures_of_run += ",\n";
                failures_of_run += "            {\n              \"failure\": " + json_text("unknown file\n" + error) +
                                   ",\n              \"type\": \"\"\n            }";
            }
            if (!suites.empty()) suites += ",\n";
            suites += "    {\n      \"name\": \"NonTestSuiteFailure\",\n      \"tests\": 1,\n      \"failures\": 1,\n"
                      "      \"disabled\": 0,\n      \"errors\": 0,\n      \"timestamp\": " +
                      json_text(utc_timestamp(0)) +
                      ",\n      \"time\": \"0s\",\n      \"testsuite\": [\n        {\n          \"name\": \"\",\n"
                      "          \"status\": \"RUN\",\n          \"result\": \"COMPLETED\",\n          \"timestamp\": " +
                      json_text(utc_timestamp(0)) +
                      ",\n          \"time\": \"0s\",\n          \"classname\": \"\",\n          \"failures\": [\n" +
                      failures_of_run + "\n          ]\n        }\n      ]\n    }";
        }
        std::string document = "{\n";
        Members members(document, "  ");
        members.number("tests", plan.tests.size());
        members.number("failures", failures);
        members.number("disabled", plan.disabled);
        members.number("errors", 0);
        members.text("timestamp", utc_timestamp(book_.run_start_ms()));
        const std::int64_t elapsed =
            summary.exec_time ? std::chrono::duration_cast<std::chrono::milliseconds>(*summary.exec_time).count() : 0;
        members.text("time", duration_text(elapsed));
        members.text("name", "AllTests");
        members.raw("testsuites", "[\n" + suites + "\n  ]");
        document += "\n}\n";
        return {out_.write(document), summary.succeeded()};
    }

private:
    Output out_;
    ResultBook book_;
};

}  // namespace

std::unique_ptr<::caserunner::Reporter> make_json_report(const front_end::ReportSetup& setup) {
    return std::make_unique<JsonReport>(setup);
}

std::string json_listing(const std::vector<const TestEntry*>& selected) {
    const Registry& registry = Registry::get();
    std::string suites;
    const std::vector<std::vector<const TestEntry*>> grouped = by_suite(selected);
    for (std::size_t s = 0; s < registry.suites.size(); ++s) {
        const auto& suite = registry.suites[s];
        std::string tests;
        std::size_t count = 0;
        for (const TestEntry* test : grouped[s]) {
            ++count;
            CaseDescriptor descriptor;
            descriptor.name = test->full_name;
            descriptor.context = test;
            descriptor.source_path = test->info->file();
            if (!tests.empty()) tests += ",\n";
            tests += "        {\n";
            Members members(tests, "          ");
            test_head(members, facts_of(descriptor));
            tests += "\n        }";
        }
        if (!suites.empty()) suites += ",\n";
        suites += "    {\n";
        Members members(suites, "      ");
        members.text("name", suite->name);
        members.number("tests", count);
        members.raw("testsuite", "[\n" + tests + "\n      ]");
        suites += "\n    }";
    }
    std::string document = "{\n";
    Members members(document, "  ");
    members.number("tests", registry.tests.size());
    members.text("name", "AllTests");
    members.raw("testsuites", "[\n" + suites + "\n  ]");
    return document + "\n}\n";
}

}  // namespace caserunner::gtest
