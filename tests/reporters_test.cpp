// The reporters on their own, writing into memory: the terse row rule, the
// console lines that no fixture run shows, and the machine formats' escaping.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "runner/reports/duration_text.hpp"
#include "runner/reports/json_reporter.hpp"
#include "runner/reports/junit_reporter.hpp"
#include "runner/reports/pretty_reporter.hpp"
#include "runner/reports/terse_reporter.hpp"

namespace {

using namespace std::chrono_literals;
using caserunner::CaseDescriptor;
using caserunner::CaseOutcome;

// A file in memory to hand to a reporter as its standard output.
class Memory {
public:
    // The file lives in memory under a descriptor of its own, and MFD_CLOEXEC keeps that
    // descriptor from being passed on to an executed program. The name is only a label.
    Memory() : fd_(memfd_create("report", MFD_CLOEXEC)) {}
    // The tests declare the Memory before the reporter that writes to it, so the reporter is
    // destroyed first and the descriptor closes last. Keep that order.
    ~Memory() { close(fd_); }
    caserunner::Output output() const { return caserunner::Output(fd_); }
    caserunner::Console console(bool colour = false) const { return caserunner::Console(output(), colour); }
    // Reads from offset 0 on each call. pread leaves the file position alone, so a test may look
    // at the text in the middle of a run without moving the place where the next write goes.
    std::string text() const {
        std::string out;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            // Zero means the end of the file and a negative result an error; either way the text
            // gathered so far is returned.
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd_;
};

// Integration is the default kind here, which decides the time thresholds that apply. Tests that
// need another kind set it afterwards.
CaseDescriptor named(std::string_view name) {
    CaseDescriptor d;
    d.name = name;
    d.kind = caserunner::CaseKind::Integration;
    return d;
}

// With 100 results the first 87 fill a row, which ends in " 87/100", and the other 13 form a
// second row without a marker.
TEST(TerseReporter, RowsEndWithAProgressMarkerAfter87Results) {
    Memory memory;
    caserunner::TerseReporter terse(memory.console(), 0, false);
    caserunner::RunSummary summary;
    // Reporter calls return something that tests true on failure, so ASSERT_FALSE here means that
    // the write succeeded.
    ASSERT_FALSE(terse.run_started(100, std::nullopt));
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(terse.case_finished(named("c"), CaseOutcome::ok(), std::nullopt, "", summary));
        // The summary is raised after the call, so while the 87th result is reported it still says
        // 86. The 87 in the marker is not simply read from it.
        ++summary.passed;
    }
    summary.total = 100;
    ASSERT_FALSE(terse.run_finished(summary).error);
    EXPECT_EQ(memory.text(), "\nrunning 100 tests\n" + std::string(87, '.') + " 87/100\n" + std::string(13, '.') +
                                 "\ntest result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

// Five dots are closed with " 5/33" and a line break before the failure gets a line of its own.
// The ignored case after it starts a new row with i.
TEST(TerseReporter, AFailureEndsTheRowAndTheNextResultStartsAFreshOne) {
    Memory memory;
    caserunner::TerseReporter terse(memory.console(), 0, false);
    caserunner::RunSummary summary;
    ASSERT_FALSE(terse.run_started(33, std::nullopt));
    // The summary stays at zero throughout, so the 5 in the marker comes from the reporter's own
    // count of results.
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(terse.case_finished(named("c"), CaseOutcome::ok(), std::nullopt, "", summary));
    ASSERT_FALSE(terse.case_finished(named("broken"), CaseOutcome::failed(), std::nullopt, "", summary));
    ASSERT_FALSE(terse.case_finished(named("c"), CaseOutcome::ignored(), std::nullopt, "", summary));
    EXPECT_EQ(memory.text(), "\nrunning 33 tests\n..... 5/33\nbroken --- FAILED\ni");
}

// Both reporters get the same summary. The terse one adds the name and message after the result
// line, since its rows show a bare letter for an ignored case; the pretty one ends with the result
// line.
TEST(TerseReporter, ASingleIgnoredCaseWithAMessageIsNamedAtTheEnd) {
    CaseDescriptor d = named("only");
    d.ignore = true;
    d.ignore_message = "needs network";
    caserunner::RunSummary summary;
    summary.total = 1;
    summary.ignored = 1;
    summary.ignored_cases.push_back({d, ""});

    Memory terse_memory;
    caserunner::TerseReporter terse(terse_memory.console(), 0, false);
    ASSERT_FALSE(terse.run_started(1, std::nullopt));
    ASSERT_FALSE(terse.run_finished(summary).error);
    EXPECT_EQ(terse_memory.text(),
              "\nrunning 1 test\n\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n"
              "test: only, ignore_message: needs network\n\n");

    Memory pretty_memory;
    caserunner::PrettyReporter pretty(pretty_memory.console(), 0, false, std::nullopt);
    // The second argument is the shuffle seed, which appears in the heading only when it is given.
    ASSERT_FALSE(pretty.run_started(1, 7));
    ASSERT_FALSE(pretty.run_finished(summary).error);
    EXPECT_EQ(pretty_memory.text(),
              "\nrunning 1 test (shuffle seed: 7)\n\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 "
              "filtered out\n\n");
}

// The singular is used for exactly one, so zero takes the plural like two does. A default summary
// counts nothing and still writes its line.
TEST(PrettyReporter, DiscoveryCountsAndLongRunningNotice) {
    Memory memory;
    caserunner::PrettyReporter pretty(memory.console(), 0, false, std::nullopt);
    caserunner::DiscoverySummary none;
    ASSERT_FALSE(pretty.discovery_finished(none));
    caserunner::DiscoverySummary one;
    one.tests = 1;
    one.benchmarks = 2;
    ASSERT_FALSE(pretty.discovery_finished(one));
    ASSERT_FALSE(pretty.case_running_long(named("slow")));
    EXPECT_EQ(memory.text(),
              "0 tests, 0 benchmarks\n\n1 test, 2 benchmarks\ntest slow has been running for over 60 seconds\n");
}

// The thresholds are inclusive: 499 ms stays plain, exactly 500 ms turns yellow and exactly 1000
// ms turns red. The space before the time lies inside the colour codes.
TEST(PrettyReporter, TimesAreColouredAtTheirThresholds) {
    Memory memory;
    const caserunner::CaseTimeSettings settings;  // integration: 500 ms / 1000 ms
    caserunner::PrettyReporter pretty(memory.console(true), 0, true, settings);
    caserunner::RunSummary summary;
    for (auto t : {499ms, 500ms, 1000ms})
        ASSERT_FALSE(pretty.case_finished(named("t"), CaseOutcome::ok(), std::chrono::nanoseconds(t), "", summary));
    EXPECT_EQ(memory.text(),
              "test t ... \x1b[32mok\x1b[0m <0.499s>\n"
              "test t ... \x1b[32mok\x1b[0m\x1b[33m <0.500s>\x1b[0m\n"
              "test t ... \x1b[32mok\x1b[0m\x1b[31m <1.000s>\x1b[0m\n");
}

// The first heading is followed by the captured output, the second by the names. A record without
// output, like alpha, is left out of the first part but still named in the second.
TEST(Console, SectionsWriteTheHeadingTwiceAndRepairOutput) {
    Memory memory;
    // The records are given out of alphabetical order to show that the list of names is sorted.
    std::vector<caserunner::CaseRecord> records = {{named("zeta"), "bad \xFF\xFE\n"}, {named("alpha"), ""}};
    ASSERT_FALSE(caserunner::write_section(memory.console(), records, "failures"));
    // With no records both headings are still written, with nothing under them.
    ASSERT_FALSE(caserunner::write_section(memory.console(), {}, "failures"));
    EXPECT_EQ(memory.text(),
              "\nfailures:\n\n---- zeta stdout ----\nbad \xEF\xBF\xBD\xEF\xBF\xBD\n\n"
              "\nfailures:\n    alpha\n    zeta\n"
              "\nfailures:\n\nfailures:\n");
}

// The result is the shortest decimal that still identifies the value, written out in full, with no
// ".0" on whole numbers.
TEST(DurationText, ShortestExactDecimalWithoutExponent) {
    EXPECT_EQ(caserunner::shortest_seconds(2.0), "2");
    EXPECT_EQ(caserunner::shortest_seconds(0.5), "0.5");
    EXPECT_EQ(caserunner::shortest_seconds(0.0004571), "0.0004571");
    EXPECT_EQ(caserunner::shortest_seconds(0.0), "0");
    // The default form would print 1e-07 and 1.5e+20.
    EXPECT_EQ(caserunner::shortest_seconds(1e-07), "0.0000001");
    EXPECT_EQ(caserunner::shortest_seconds(1.5e20), "150000000000000000000");
    EXPECT_EQ(caserunner::shortest_seconds(std::chrono::nanoseconds(2'000'000'000)), "2");
    // The nanosecond form gives seconds as well: 457100 ns divided by 1000000000 is 0.0004571.
    EXPECT_EQ(caserunner::shortest_seconds(std::chrono::nanoseconds(457'100)), "0.0004571");
    EXPECT_EQ(caserunner::shortest_seconds(std::chrono::nanoseconds(1)), "0.000000001");
}

TEST(JsonText, EscapesBytesByTheTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "plain"},
        {"\"\\", "\\\"\\\\"},
        {"\x08\x09\x0A\x0B\x0C\x0D", "\\b\\t\\n\\u000b\\f\\r"},
        {"\x01\x1F\x7F", "\\u0001\\u001f\\u007f"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"/<>&'", "/<>&'"},
        // Every JSON string is UTF-8: names and messages too.
        {"bad \xFF\xFE bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : rows) {
        // The function appends to its argument, so each row needs an empty string of its own.
        std::string out;
        caserunner::append_json_escaped(out, input);
        EXPECT_EQ(out, expected);
    }
}

// Captured output appears as stdout when the case failed or show_output is set, and is left out
// when empty. The time appears only if one was passed. The message comes from the failure or from
// the descriptor's ignore_message, while a time limit counts as failed and gives a reason instead.
TEST(JsonReporter, ResultMembersUnderTheirConditions) {
    Memory memory;
    caserunner::JsonReporter json(memory.output());
    caserunner::RunSummary summary;
    CaseDescriptor ignored = named("ign");
    ignored.ignore_message = "why";
    ASSERT_FALSE(json.case_finished(named("quiet_pass"), CaseOutcome::ok(), std::nullopt, "hidden", summary));
    ASSERT_FALSE(json.case_finished(named("timed"), CaseOutcome::ok(), std::chrono::nanoseconds(457'100), "", summary));
    ASSERT_FALSE(json.case_finished(named("fail"), CaseOutcome::failed_with("a \"b\"\nc"), std::nullopt, "out\xFF", summary));
    ASSERT_FALSE(json.case_finished(ignored, CaseOutcome::ignored(), std::nullopt, "", summary));
    ASSERT_FALSE(json.case_finished(named("slow"), CaseOutcome::time_limit_exceeded(), 250ms, "", summary));
    // The setting is read from the summary at each call, so it affects the next result and not the
    // lines already written.
    summary.show_output = true;
    ASSERT_FALSE(json.case_finished(named("loud_pass"), CaseOutcome::ok(), std::nullopt, "shown", summary));
    EXPECT_EQ(memory.text(),
              "{ \"type\": \"test\", \"name\": \"quiet_pass\", \"event\": \"ok\" }\n"
              "{ \"type\": \"test\", \"name\": \"timed\", \"event\": \"ok\", \"exec_time\": 0.0004571 }\n"
              "{ \"type\": \"test\", \"name\": \"fail\", \"event\": \"failed\", \"stdout\": \"out\xEF\xBF\xBD\", "
              "\"message\": \"a \\\"b\\\"\\nc\" }\n"
              "{ \"type\": \"test\", \"name\": \"ign\", \"event\": \"ignored\", \"message\": \"why\" }\n"
              "{ \"type\": \"test\", \"name\": \"slow\", \"event\": \"failed\", \"exec_time\": 0.25, \"reason\": \"time "
              "limit exceeded\" }\n"
              "{ \"type\": \"test\", \"name\": \"loud_pass\", \"event\": \"ok\", \"stdout\": \"shown\" }\n");
}

// A line feed closes the section, is written as &#xA; and opens a new one. The text "]]>" would
// end a section early, so it is divided: x]]>y becomes one section with x]] and another with >y.
// In the same way "<?" never stands together inside a section.
TEST(JUnitText, CharacterDataAndAttributeRules) {
    EXPECT_EQ(caserunner::junit_character_data("a"), "<![CDATA[a]]>");
    EXPECT_EQ(caserunner::junit_character_data("line1\nline2\n"), "<![CDATA[line1]]>&#xA;<![CDATA[line2]]>&#xA;<![CDATA[]]>");
    EXPECT_EQ(caserunner::junit_character_data("\n"), "<![CDATA[]]>&#xA;<![CDATA[]]>");
    EXPECT_EQ(caserunner::junit_character_data("x]]>y"), "<![CDATA[x]]]]><![CDATA[>y]]>");
    EXPECT_EQ(caserunner::junit_character_data("<?xml?>"), "<![CDATA[<]]><![CDATA[?xml?>]]>");
    // A carriage return before a line break would read back as a line break
    // of its own; one elsewhere stays (and reads back as XML says).
    EXPECT_EQ(caserunner::junit_character_data("a\r\n\nb\xFF\rc"), "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b\xEF\xBF\xBD\rc]]>");
    // In attributes the quote, the ampersand and < are replaced, while > may stay.
    EXPECT_EQ(caserunner::junit_attribute("a \"b\" & <c>\nd"), "a &quot;b&quot; &amp; &lt;c>&#xA;d");
}

// Consecutive line feeds leave empty sections between them, and these are dropped; the ones at the
// very start and end remain.
TEST(JUnitText, OnlyTheWritersOwnEmptySectionsAreDropped) {
    // The section opened by the output itself stays: it reads back as typed.
    EXPECT_EQ(caserunner::junit_character_data("a<![CDATA[\nb"), "<![CDATA[a<![CDATA[]]>&#xA;<![CDATA[b]]>");
    EXPECT_EQ(caserunner::junit_character_data("\n\n\nx"), "<![CDATA[]]>&#xA;&#xA;&#xA;<![CDATA[x]]>");
    // The input looks like an empty section but is data, so it must survive. Its "]]>" is divided,
    // leaving <![CDATA[]] in the first section and > in the second.
    EXPECT_EQ(caserunner::junit_character_data("<![CDATA[]]>"), "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>");
}

TEST(JUnitText, WhatXmlCannotHoldIsWrittenAsAnEscape) {
    const std::pair<std::string, std::string> data[] = {
        {"\x1b[31mred\x1b[0m", "<![CDATA[\\u{1b}[31mred\\u{1b}[0m]]>"},
        {std::string("nul\0", 4), "<![CDATA[nul\\u{0}]]>"},
        {"\t\x7f\xc2\x85\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "<![CDATA[\t\x7f\xc2\x85\\u{fffe}\\u{ffff}\xef\xbf\xbd]]>"},
    };
    for (const auto& [input, expected] : data) EXPECT_EQ(caserunner::junit_character_data(input), expected);
    // Tab and carriage return become character references here, because a parser turns the raw
    // characters into spaces when it normalizes an attribute.
    const std::pair<std::string, std::string> attributes[] = {
        {"tab\there\rcr", "tab&#9;here&#xD;cr"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"esc \x1b \x01", "esc \\u{1b} \\u{1}"},
        {"plain name", "plain name"},
    };
    for (const auto& [input, expected] : attributes) EXPECT_EQ(caserunner::junit_attribute(input), expected);
}

// The class name depends on the kind. A unit name is divided at its last "::", so
// mod_a::inner::unit_pass gives mod_a::inner and unit_pass; without one the class is unit. A doc
// name is divided at " - ".
TEST(JUnitReporter, ElementsByOutcomeAndNamesByKind) {
    Memory memory;
    caserunner::JUnitReporter junit(memory.output());
    caserunner::RunSummary summary;
    CaseDescriptor unit = named("mod_a::inner::unit_pass");
    unit.kind = caserunner::CaseKind::Unit;
    CaseDescriptor top_unit = named("slow_unit");
    top_unit.kind = caserunner::CaseKind::Unit;
    CaseDescriptor doc = named("guide.md - sample (line 7)");
    doc.kind = caserunner::CaseKind::Doc;
    CaseDescriptor quoted = named("say \"hi\" & <go>");
    quoted.kind = caserunner::CaseKind::Unknown;
    ASSERT_FALSE(junit.run_started(6, std::nullopt));
    ASSERT_FALSE(junit.case_finished(unit, CaseOutcome::ok(), std::nullopt, "not shown", summary));
    // A timeout is a failure of type timeout, and its output is left out, unlike that of the
    // failed case below.
    ASSERT_FALSE(junit.case_finished(top_unit, CaseOutcome::time_limit_exceeded(), 150ms, "never shown", summary));
    ASSERT_FALSE(junit.case_finished(doc, CaseOutcome::failed(), std::nullopt, "", summary));
    ASSERT_FALSE(junit.case_finished(quoted, CaseOutcome::failed_with("x<y"), 2s, "o\n", summary));
    // An ignored case gets no testcase element and shows only in the skipped count.
    ASSERT_FALSE(junit.case_finished(named("skipped"), CaseOutcome::ignored(), std::nullopt, "", summary));
    // Until the run finishes only the XML declaration is written. The opening testsuite tag
    // carries the totals, so the cases have to wait for the final summary.
    EXPECT_EQ(memory.text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The totals are taken from this summary and not counted from the calls: five cases were
    // reported, yet tests is 6.
    summary.total = 6;
    summary.failed = 3;
    summary.ignored = 1;
    const caserunner::RunVerdict verdict = junit.run_finished(summary);
    EXPECT_FALSE(verdict.error);
    EXPECT_FALSE(verdict.success);
    EXPECT_EQ(memory.text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
              "errors=\"0\" failures=\"3\" tests=\"6\" skipped=\"1\" >"
              "<testcase classname=\"mod_a::inner\" name=\"unit_pass\" time=\"0\"/>"
              "<testcase classname=\"unit\" name=\"slow_unit\" time=\"0.15\"><failure type=\"timeout\"/></testcase>"
              "<testcase classname=\"guide.md\" name=\"sample (line 7)\" time=\"0\"><failure type=\"assert\"/></testcase>"
              "<testcase classname=\"unknown\" name=\"say &quot;hi&quot; &amp; &lt;go>\" time=\"2\"><failure "
              "message=\"x&lt;y\" type=\"assert\"/><system-out><![CDATA[o]]>&#xA;<![CDATA[]]></system-out></testcase>"
              "<system-out/><system-err/></testsuite></testsuites>\n");
}

}  // namespace
