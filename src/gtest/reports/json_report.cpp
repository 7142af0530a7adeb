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

// Returns the text as a JSON string, quotes included. Invalid UTF-8 is repaired first, so that
// bytes from 0x80 up can be copied as they are. For example, a/b becomes "a\/b".
std::string json_text(std::string_view raw) {
    const std::string valid = valid_utf8(raw);
    const std::string_view text = valid;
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
    // Keeps a reference, so the string must outlive this object. The braces around the members are
    // the caller's: the opening one goes into the string before the first member, the closing one
    // after the last.
    explicit Members(std::string& out, std::string indent) : out_(out), indent_(std::move(indent)) {}
    void text(std::string_view name, std::string_view value) { raw(name, json_text(value)); }
    void number(std::string_view name, std::size_t value) { raw(name, std::to_string(value)); }
    // The value must already be JSON, such as a number or a finished array; only the name is
    // escaped here. The comma is written before a member rather than after it, so none is left
    // trailing.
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

// For example, 1500 becomes "1.5s" and 0 becomes "0s".
std::string duration_text(std::int64_t ms) { return seconds_text(ms) + "s"; }

// Shared by the run's document and the listing, so a test is described alike in both. A parameter
// is left out when the test has none, which the flags tell apart from an empty one.
void test_head(Members& members, const TestFacts& facts) {
    members.text("name", facts.name);
    if (facts.has_value_param) members.text("value_param", facts.value_param);
    if (facts.has_type_param) members.text("type_param", facts.type_param);
    members.text("file", facts.file);
    // Goes through raw() because number() takes an unsigned value, and a negative line would wrap
    // to a huge one.
    members.raw("line", std::to_string(facts.line));
}

// The indentation is fixed for the one depth at which tests stand in the document. The text has no
// newline at its end, so the caller can put a comma there.
std::string test_object(const TestFacts& facts, const TestResult& result) {
    std::string out = "        {\n";
    Members members(out, "          ");
    test_head(members, facts);
    const bool disabled = result.state == TestResult::State::Disabled;
    members.text("status", disabled ? "NOTRUN" : "RUN");
    // A failed test is "COMPLETED" just like a passed one; what tells them apart is the "failures"
    // member.
    members.text("result", disabled                                        ? "SUPPRESSED"
                           : result.state == TestResult::State::Skipped ? "SKIPPED"
                                                                         : "COMPLETED");
    // A disabled test has the start time 0 and so shows 1970-01-01T00:00:00Z.
    members.text("timestamp", utc_timestamp(result.start_ms));
    members.text("time", duration_text(result.elapsed_ms));
    members.text("classname", facts.suite);
    for (const auto& [key, value] : result.properties) members.text(key, value);
    std::string failures;
    for (const TestPart& part : result.parts) {
        // A skip is told by "result" and is no failure.
        if (part.kind == TestPart::Kind::Skip) continue;
        if (!failures.empty()) failures += ",\n";
        // A part without a file, such as one ResultBook adds itself, starts with "unknown file" in
        // place of a location.
        failures += "            {\n              \"failure\": " +
                    json_text((part.file.empty() ? std::string("unknown file") : part.location()) + "\n" + part.message) +
                    ",\n              \"type\": \"\"\n            }";
    }
    // Without failures the member is absent, not an empty array.
    if (!failures.empty()) members.raw("failures", "[\n" + failures + "\n          ]");
    return out + "\n        }";
}

class JsonReport final : public DocumentReport {
public:
    using DocumentReport::DocumentReport;

private:
    // Built from the inside out: tests, then their suite, then the whole. The suites come first
    // because the total of failures, which stands above them in the document, is known only after
    // the loop.
    std::string document(const RunSummary& summary) const override {
        const RunPlan& plan = book().plan();
        std::string suites;
        std::size_t failures = 0;
        for (const SuitePlan& suite : plan.suites) {
            const SuiteResults results = results_of(book(), suite);
            failures += results.failures;
            std::string tests;
            for (const auto& [facts, result] : results.tests) {
                if (!tests.empty()) tests += ",\n";
                tests += test_object(*facts, result);
            }
            if (!suites.empty()) suites += ",\n";
            suites += "    {\n";
            // Writes straight into `suites`, so the brace above has to be appended before and the
            // closing one after the last member.
            Members members(suites, "      ");
            members.text("name", suite.name);
            // Counts the suite's disabled tests too.
            members.number("tests", suite.tests.size());
            members.number("failures", results.failures);
            members.number("disabled", results.disabled);
            members.number("errors", 0);
            members.text("timestamp", utc_timestamp(results.start_ms));
            members.text("time", duration_text(results.elapsed_ms));
            for (const auto& [key, value] : results.properties) members.text(key, value);
            members.raw("testsuite", "[\n" + tests + "\n      ]");
            suites += "\n    }";
        }
        if (!summary.run_errors.empty()) {
            // Failures no test answers for, as the XML document has them.
            std::string failures_of_run;
            // All errors become failures of one nameless test: two errors give one suite holding
            // one test with two entries.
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
        members.text("timestamp", utc_timestamp(book().run_start_ms()));
        members.text("time", duration_text(run_elapsed_ms(summary)));
        for (const auto& [key, value] : run_properties(book())) members.text(key, value);
        members.text("name", "AllTests");
        members.raw("testsuites", "[\n" + suites + "\n  ]");
        return document + "\n}\n";
    }
};

}  // namespace

std::unique_ptr<::caserunner::Reporter> make_json_report(const front_end::ReportSetup& setup) {
    return std::make_unique<JsonReport>(setup);
}

// Suites without a selected test appear as well, with "tests" 0 and an empty array.
std::string json_listing(const std::vector<const TestEntry*>& selected) {
    std::string suites;
    for (const auto& [suite, tests] : listed_suites(selected)) {
        std::string listed;
        for (const TestFacts& facts : tests) {
            if (!listed.empty()) listed += ",\n";
            listed += "        {\n";
            // Made anew for each test, so that its first member has no comma before it.
            Members members(listed, "          ");
            test_head(members, facts);
            listed += "\n        }";
        }
        if (!suites.empty()) suites += ",\n";
        suites += "    {\n";
        Members members(suites, "      ");
        members.text("name", suite);
        members.number("tests", tests.size());
        members.raw("testsuite", "[\n" + listed + "\n      ]");
        suites += "\n    }";
    }
    std::string document = "{\n";
    Members members(document, "  ");
    // The number of tests the program declared, whatever the filter selects: with 10 declared and
    // 2 selected this says 10, while each suite gives the number it lists.
    members.number("tests", Registry::get().tests.size());
    members.text("name", "AllTests");
    members.raw("testsuites", "[\n" + suites + "\n  ]");
    return document + "\n}\n";
}

}  // namespace caserunner::gtest
