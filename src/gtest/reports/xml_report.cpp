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

// Bytes from 0x80 up pass, so the pieces of a multi-byte UTF-8 character are kept; of the control
// characters below 0x20, just tab, line feed and carriage return remain.
bool valid_xml_char(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// Escapes a value for use between quotes. The text is made valid UTF-8 first, because the loop
// then works byte by byte and copies multi-byte characters through unchanged.
std::string attribute(std::string_view raw) {
    const std::string text = valid_utf8(raw);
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
            // An XML parser turns a raw line break or tab inside an attribute into a space, so
            // these three are written as character references to survive reading.
            case '\n': out += "&#x0A;"; break;
            case '\r': out += "&#x0D;"; break;
            case '\t': out += "&#x09;"; break;
            default:
                // Other control characters, such as 0x1B, are dropped: XML 1.0 does not allow them
                // even as references.
                if (valid_xml_char(c)) out += ch;
        }
    }
    return out;
}

// Text inside CDATA: "]]>" split across two sections, characters XML
// cannot hold left out.
std::string cdata(std::string_view raw) {
    const std::string valid_text = valid_utf8(raw);
    const std::string_view text = valid_text;
    std::string out = "<![CDATA[";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == "]]>") {
            // Ends the current section, writes the three characters as ordinary text with the last
            // one escaped, and opens a new section for what follows. A reader joins the pieces and
            // gets the original text back.
            out += "]]>]]&gt;<![CDATA[";
            // With the loop's own step this passes all three characters. In a run of three
            // brackets before the closing sign, the first is copied alone and the match starts at
            // the second.
            i += 2;
            continue;
        }
        if (valid_xml_char(static_cast<unsigned char>(text[i]))) out += text[i];
    }
    return out + "]]>";
}

// Writes its own leading space, so calls can follow the element's name or one another directly.
void attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += attribute(value);
    out += '"';
}

// Leaves the start tag unclosed, since write_test still adds attributes to it; whoever calls this
// must close the tag. The run's document and the listing share it, so both describe a test's name,
// parameters and place alike.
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
    // A disabled test gives notrun and suppressed, a skipped one run and skipped. Passed and
    // failed tests both give run and completed, and differ by their failure elements.
    attr(out, "status", disabled ? "notrun" : "run");
    attr(out, "result", disabled                                        ? "suppressed"
                        : result.state == TestResult::State::Skipped ? "skipped"
                                                                      : "completed");
    attr(out, "time", seconds_text(result.elapsed_ms));
    attr(out, "timestamp", local_timestamp(result.start_ms));
    attr(out, "classname", facts.suite);
    bool open = false;
    // Closes the start tag before the first child and does nothing on later calls. Each place that
    // writes a child must call it first; if none does, open stays false and the element ends as
    // self-closing.
    const auto open_element = [&] {
        if (!open) out += ">\n";
        open = true;
    };
    for (const TestPart& part : result.parts) {
        // A skip in a failed test is not shown; a failure always is.
        const bool skip = part.kind == TestPart::Kind::Skip;
        if (skip && result.state != TestResult::State::Skipped) continue;
        open_element();
        // The same text serves twice: in the message attribute its line breaks become references,
        // and in the element's body they stay as they are.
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

class XmlReport final : public DocumentReport {
public:
    using DocumentReport::DocumentReport;

private:
    // The body is built before the root element because the root's failures attribute comes first
    // in the text but is a sum over the suites, known when the loop ends.
    std::string document(const RunSummary& summary) const override {
        const RunPlan& plan = book().plan();
        std::string body;
        std::size_t failures = 0;
        for (const SuitePlan& suite : plan.suites) {
            const SuiteResults results = results_of(book(), suite);
            failures += results.failures;
            body += "  <testsuite";
            attr(body, "name", suite.name);
            attr(body, "tests", std::to_string(suite.tests.size()));
            attr(body, "failures", std::to_string(results.failures));
            attr(body, "disabled", std::to_string(results.disabled));
            attr(body, "skipped", std::to_string(results.skipped));
            attr(body, "errors", "0");
            attr(body, "time", seconds_text(results.elapsed_ms));
            attr(body, "timestamp", local_timestamp(results.start_ms));
            // Properties recorded in the suite's set-up or tear-down become attributes of the
            // suite itself, unlike a test's own, which write_test puts in a nested element. They
            // must be added before the tag is closed below.
            for (const auto& [key, value] : results.properties) attr(body, key, value);
            body += ">\n";
            for (const auto& [facts, result] : results.tests) write_test(body, *facts, result);
            body += "  </testsuite>\n";
        }
        // Failures no test answers for, as GoogleTest reports them.
        if (!summary.run_errors.empty()) {
            // All run errors share this one nameless testcase, with a failure element for each.
            // Its timestamps are made from 0, not from a measured start.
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
        attr(document, "time", seconds_text(run_elapsed_ms(summary)));
        attr(document, "timestamp", local_timestamp(book().run_start_ms()));
        // The environments' properties go on the root element, between its timestamp and its name.
        for (const auto& [key, value] : run_properties(book())) attr(document, key, value);
        attr(document, "name", "AllTests");
        return document + ">\n" + body + "</testsuites>\n";
    }
};

}  // namespace

std::unique_ptr<::caserunner::Reporter> make_xml_report(const front_end::ReportSetup& setup) {
    return std::make_unique<XmlReport>(setup);
}

// Lists tests without running them, so a testcase has no status, result or time and always closes
// itself.
std::string xml_listing(const std::vector<const TestEntry*>& selected) {
    std::string body;
    for (const auto& [suite, tests] : listed_suites(selected)) {
        body += "  <testsuite";
        attr(body, "name", suite);
        attr(body, "tests", std::to_string(tests.size()));
        body += ">\n";
        for (const TestFacts& facts : tests) {
            test_head(body, facts);
            body += " />\n";
        }
        body += "  </testsuite>\n";
    }
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    // This counts the whole registry, while each suite above counts its selected tests, so under a
    // filter the total can exceed their sum.
    attr(document, "tests", std::to_string(Registry::get().tests.size()));
    attr(document, "name", "AllTests");
    return document + ">\n" + body + "</testsuites>\n";
}

}  // namespace caserunner::gtest
