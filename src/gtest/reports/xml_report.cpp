// GoogleTest's XML document (--gtest_output=xml, XML_OUTPUT_FILE): one
// testsuite per suite, each testcase with its place, status, result, time
// and timestamp, its failures and skip with their messages, its properties;
// and the listing document --gtest_list_tests writes.
#include <string>
#include <vector>

#include "gtest/registry.hpp"
#include "gtest/reports/reports.hpp"
#include "gtest/reports/results.hpp"

namespace caserunner::gtest {
namespace {

bool valid_xml_char(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

std::string attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\n': out += "&#x0A;"; break;
            case '\r': out += "&#x0D;"; break;
            case '\t': out += "&#x09;"; break;
            default:
                if (valid_xml_char(c)) out += ch;
        }
    }
    return out;
}

// Text inside CDATA: "]]>" split across two sections, characters XML
// cannot hold left out.
std::string cdata(std::string_view text) {
    std::string out = "<![CDATA[";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == "]]>") {
            out += "]]>]]&gt;<![CDATA[";
            i += 2;
            continue;
        }
        if (valid_xml_char(static_cast<unsigned char>(text[i]))) out += text[i];
    }
    return out + "]]>";
}

void attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += attribute(value);
    out += '"';
}

void test_head(std::string& out, const TestFacts& facts) {
    out += "    <testcase";
    attr(out, "name", facts.name);
    if (facts.has_value_param) attr(out, "value_param", facts.value_param);
    if (facts.has_type_param) attr(out, "type_param", facts.type_param);
    attr(out, "file", facts.file);
    attr(out, "line", std::to_string(facts.line));
}

void write_test(std::string& out, const TestFacts& facts, const TestResult& result) {
    test_head(out, facts);
    const bool disabled = result.state == TestResult::State::Disabled;
    attr(out, "status", disabled ? "notrun" : "run");
    attr(out, "result", disabled                                        ? "suppressed"
                        : result.state == TestResult::State::Skipped ? "skipped"
                                                                      : "completed");
    attr(out, "time", seconds_text(result.elapsed_ms));
    attr(out, "timestamp", local_timestamp(result.start_ms));
    attr(out, "classname", facts.suite);
    bool open = false;
    const auto open_element = [&] {
        if (!open) out += ">\n";
        open = true;
    };
    for (const TestPart& part : result.parts) {
        // A skip in a failed test is not shown; a failure always is.
        const bool skip = part.kind == TestPart::Kind::Skip;
        if (skip && result.state != TestResult::State::Skipped) continue;
        open_element();
        const std::string text = (part.file.empty() ? std::string("unknown file") : part.location()) + "\n" + part.message;
        out += skip ? "      <skipped" : "      <failure";
        attr(out, "message", text);
        if (!skip) attr(out, "type", "");
        out += '>';
        out += cdata(text);
        out += skip ? "</skipped>\n" : "</failure>\n";
    }
    if (!result.properties.empty()) {
        open_element();
        out += "      <properties>\n";
        for (const auto& [key, value] : result.properties) {
            out += "        <property";
            attr(out, "name", key);
            attr(out, "value", value);
            out += "/>\n";
        }
        out += "      </properties>\n";
    }
    out += open ? "    </testcase>\n" : " />\n";
}

class XmlReport final : public ::caserunner::Reporter {
public:
    explicit XmlReport(const front_end::ReportSetup& setup) : out_(setup.output), book_(setup.cases) {}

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
        std::string body;
        std::size_t failures = 0;
        for (const SuitePlan& suite : plan.suites) {
            std::size_t suite_failures = 0, disabled = 0, skipped = 0;
            std::int64_t first = 0, last = 0;
            std::string tests;
            for (const std::size_t test : suite.tests) {
                // A test the run never reported (the run stopped early) reads as not run.
                TestResult result;
                result.state = TestResult::State::Disabled;
                if (const auto& reported = book_.result(test)) result = *reported;
                if (result.state == TestResult::State::Failed) ++suite_failures;
                if (result.state == TestResult::State::Disabled) ++disabled;
                if (result.state == TestResult::State::Skipped) ++skipped;
                if (result.start_ms != 0) {
                    if (first == 0 || result.start_ms < first) first = result.start_ms;
                    last = std::max(last, result.start_ms + result.elapsed_ms);
                }
                write_test(tests, plan.tests[test], result);
            }
            failures += suite_failures;
            body += "  <testsuite";
            attr(body, "name", suite.name);
            attr(body, "tests", std::to_string(suite.tests.size()));
            attr(body, "failures", std::to_string(suite_failures));
            attr(body, "disabled", std::to_string(disabled));
            attr(body, "skipped", std::to_string(skipped));
            attr(body, "errors", "0");
            attr(body, "time", seconds_text(last - first));
            attr(body, "timestamp", local_timestamp(first != 0 ? first : book_.run_start_ms()));
            body += ">\n" + tests + "  </testsuite>\n";
        }
        // Failures no test answers for, as GoogleTest reports them.
        if (!summary.run_errors.empty()) {
            body += "  <testsuite name=\"NonTestSuiteFailure\" tests=\"1\" failures=\"1\" disabled=\"0\" skipped=\"0\" "
                    "errors=\"0\" time=\"0\" timestamp=\"" +
                    local_timestamp(0) +
                    "\">\n    <testcase name=\"\" status=\"run\" result=\"completed\" classname=\"\" time=\"0\" "
                    "timestamp=\"" +
                    local_timestamp(0) + "\">\n";
            for (const std::string& error : summary.run_errors) {
                const std::string text = "unknown file\n" + error;
                body += "      <failure";
                attr(body, "message", text);
                attr(body, "type", "");
                body += ">" + cdata(text) + "</failure>\n";
            }
            body += "    </testcase>\n  </testsuite>\n";
        }
        std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
        attr(document, "tests", std::to_string(plan.tests.size()));
        attr(document, "failures", std::to_string(failures));
        attr(document, "disabled", std::to_string(plan.disabled));
        attr(document, "errors", "0");
        const std::int64_t elapsed =
            summary.exec_time ? std::chrono::duration_cast<std::chrono::milliseconds>(*summary.exec_time).count() : 0;
        attr(document, "time", seconds_text(elapsed));
        attr(document, "timestamp", local_timestamp(book_.run_start_ms()));
        attr(document, "name", "AllTests");
        document += ">\n" + body + "</testsuites>\n";
        return {out_.write(document), summary.succeeded()};
    }

private:
    Output out_;
    ResultBook book_;
};

}  // namespace

std::unique_ptr<::caserunner::Reporter> make_xml_report(const front_end::ReportSetup& setup) {
    return std::make_unique<XmlReport>(setup);
}

std::string xml_listing(const std::vector<const TestEntry*>& selected) {
    const Registry& registry = Registry::get();
    std::string body;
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
            test_head(tests, facts_of(descriptor));
            tests += " />\n";
        }
        body += "  <testsuite";
        attr(body, "name", suite->name);
        attr(body, "tests", std::to_string(count));
        body += ">\n" + tests + "  </testsuite>\n";
    }
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    attr(document, "tests", std::to_string(registry.tests.size()));
    attr(document, "name", "AllTests");
    return document + ">\n" + body + "</testsuites>\n";
}

}  // namespace caserunner::gtest
