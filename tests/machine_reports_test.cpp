// The machine-readable reports end to end: whole JSON and JUnit outputs for
// the fixture and the 33 cases, the JSON listing, and whether the documents
// are what JSON and XML consumers accept.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "runner/reports/junit_reporter.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"
#include "cli_parse.hpp"

namespace {

using testing_support::normalized;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::with_esc_name;

// Puts `-Zunstable-options` in front of the given arguments, so {"--format", "json"} runs as
// `-Zunstable-options --format json`, and sets RUNNER_BOOTSTRAP. `args` is taken by value because
// it is changed here. The two RUNNER_TEST_ variables are entered with no value, so thread count
// and capturing are to come from the arguments of each test.
ProcessResult gated(const char* program, std::vector<std::string> args) {
    ProcessOptions options;
    options.env["RUNNER_BOOTSTRAP"] = "1";
    options.env["RUNNER_TEST_THREADS"] = std::nullopt;
    options.env["RUNNER_TEST_NOCAPTURE"] = std::nullopt;
    args.insert(args.begin(), "-Zunstable-options");
    return run_process(program, args, options);
}

// The whole expected output for one worker: each started line is directly followed by the result
// of the same case, which several workers would not guarantee. The closing counts must agree with
// the first line: 10 passed + 5 failed + 3 ignored = 18. TID, LINE, COL and TIME are placeholders
// for what `normalized` evens out, while 92:5 in `should_panic_no_abort` is literal and changes
// when that case moves in its source. A `\n` inside a raw string is the two-character JSON escape;
// only the separate "\n" literals end lines.
const std::string kJsonFixture =
    R"json({ "type": "suite", "event": "started", "test_count": 18 })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "esc \"q\" \\ \tx\u001fy\u007fz é" })json" "\n"
    R"json({ "type": "test", "name": "esc \"q\" \\ \tx\u001fy\u007fz é", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "fail_invalid_utf8" })json" "\n"
    R"json({ "type": "test", "name": "fail_invalid_utf8", "event": "failed", "stdout": "bad �� bytes\n\nthread 'fail_invalid_utf8' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:\ninvalid bytes above\nnote: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "fail_message" })json" "\n"
    R"json({ "type": "test", "name": "fail_message", "event": "failed", "stdout": "about to fail\n\nthread 'fail_message' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:\nvalues differ: \"a\" & <b>\nsecond line\n" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "guide.md - sample (line 7)" })json" "\n"
    R"json({ "type": "test", "name": "guide.md - sample (line 7)", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "ignored_plain" })json" "\n"
    R"json({ "type": "test", "name": "ignored_plain", "event": "ignored" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "ignored_reason" })json" "\n"
    R"json({ "type": "test", "name": "ignored_reason", "event": "ignored", "message": "needs network" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "long_running" })json" "\n"
    R"json({ "type": "test", "name": "long_running", "event": "ignored", "message": "runs for 61 seconds" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "mod_a::inner::unit_pass" })json" "\n"
    R"json({ "type": "test", "name": "mod_a::inner::unit_pass", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "pass_prints" })json" "\n"
    R"json({ "type": "test", "name": "pass_prints", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "pass_quiet" })json" "\n"
    R"json({ "type": "test", "name": "pass_quiet", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "pass_thread_prints" })json" "\n"
    R"json({ "type": "test", "name": "pass_thread_prints", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "should_panic_any" })json" "\n"
    R"json({ "type": "test", "name": "should_panic_any", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "should_panic_message_mismatch" })json" "\n"
    R"json({ "type": "test", "name": "should_panic_message_mismatch", "event": "failed", "stdout": "\nthread 'should_panic_message_mismatch' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:\nhaystack \"only\"\n", "message": "panic did not contain expected string\n      panic message: \"haystack \\\"only\\\"\"\n expected substring: \"needle\"" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "should_panic_message_ok" })json" "\n"
    R"json({ "type": "test", "name": "should_panic_message_ok", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "should_panic_no_abort" })json" "\n"
    R"json({ "type": "test", "name": "should_panic_no_abort", "event": "failed", "message": "test did not panic as expected at tests/runner_fixture.cpp:92:5" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "should_panic_non_text" })json" "\n"
    R"json({ "type": "test", "name": "should_panic_non_text", "event": "failed", "stdout": "\nthread 'should_panic_non_text' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:\nthe abort carried a value that is not text\n", "message": "expected panic with string value,\n found non-string value: `int`\n     expected substring: \"needle\"" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "slow_unit" })json" "\n"
    R"json({ "type": "test", "name": "slow_unit", "event": "ok" })json" "\n"
    R"json({ "type": "test", "event": "started", "name": "unknown_kind_pass" })json" "\n"
    R"json({ "type": "test", "name": "unknown_kind_pass", "event": "ok" })json" "\n"
    R"json({ "type": "suite", "event": "failed", "passed": 10, "failed": 5, "ignored": 3, "measured": 0, "filtered_out": 0, "exec_time": TIME })json" "\n";

const std::string kJUnitFixture =
    R"xml(<?xml version="1.0" encoding="UTF-8"?>)xml"
    R"xml(<testsuites>)xml"
    R"xml(<testsuite name="test" package="test" id="0" errors="0" failures="5" tests="18" skipped="3" >)xml"
    R"xml(<testcase classname="integration" name="{esc}" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="fail_invalid_utf8" time="TIME">)xml"
    R"xml(<failure type="assert"/>)xml"
    R"xml(<system-out>)xml"
    R"xml(<![CDATA[bad �� bytes]]>&#xA;&#xA;<![CDATA[thread 'fail_invalid_utf8' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:]]>&#xA;<![CDATA[invalid bytes above]]>&#xA;<![CDATA[note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace]]>&#xA;<![CDATA[]]>)xml"
    R"xml(</system-out>)xml"
    R"xml(</testcase>)xml"
    R"xml(<testcase classname="integration" name="fail_message" time="TIME">)xml"
    R"xml(<failure type="assert"/>)xml"
    R"xml(<system-out>)xml"
    R"xml(<![CDATA[about to fail]]>&#xA;&#xA;<![CDATA[thread 'fail_message' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:]]>&#xA;<![CDATA[values differ: "a" & <b>]]>&#xA;<![CDATA[second line]]>&#xA;<![CDATA[]]>)xml"
    R"xml(</system-out>)xml"
    R"xml(</testcase>)xml"
    R"xml(<testcase classname="guide.md" name="sample (line 7)" time="TIME"/>)xml"
    R"xml(<testcase classname="mod_a::inner" name="unit_pass" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="pass_prints" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="pass_quiet" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="pass_thread_prints" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="should_panic_any" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="should_panic_message_mismatch" time="TIME">)xml"
    R"xml(<failure message="panic did not contain expected string&#xA;      panic message: &quot;haystack \&quot;only\&quot;&quot;&#xA; expected substring: &quot;needle&quot;" type="assert"/>)xml"
    R"xml(<system-out>)xml"
    R"xml(<![CDATA[]]>&#xA;<![CDATA[thread 'should_panic_message_mismatch' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:]]>&#xA;<![CDATA[haystack "only"]]>&#xA;<![CDATA[]]>)xml"
    R"xml(</system-out>)xml"
    R"xml(</testcase>)xml"
    R"xml(<testcase classname="integration" name="should_panic_message_ok" time="TIME"/>)xml"
    R"xml(<testcase classname="integration" name="should_panic_no_abort" time="TIME">)xml"
    R"xml(<failure message="test did not panic as expected at tests/runner_fixture.cpp:92:5" type="assert"/>)xml"
    R"xml(</testcase>)xml"
    R"xml(<testcase classname="integration" name="should_panic_non_text" time="TIME">)xml"
    R"xml(<failure message="expected panic with string value,&#xA; found non-string value: `int`&#xA;     expected substring: &quot;needle&quot;" type="assert"/>)xml"
    R"xml(<system-out>)xml"
    R"xml(<![CDATA[]]>&#xA;<![CDATA[thread 'should_panic_non_text' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:]]>&#xA;<![CDATA[the abort carried a value that is not text]]>&#xA;<![CDATA[]]>)xml"
    R"xml(</system-out>)xml"
    R"xml(</testcase>)xml"
    R"xml(<testcase classname="unit" name="slow_unit" time="TIME"/>)xml"
    R"xml(<testcase classname="unknown" name="unknown_kind_pass" time="TIME"/>)xml"
    R"xml(<system-out/>)xml"
    R"xml(<system-err/>)xml"
    R"xml(</testsuite>)xml"
    R"xml(</testsuites>)xml"
    "\n";

// One worker keeps the order of the lines fixed, so the whole output can be compared as a single
// string.
TEST(JsonReport, FixtureWithOneWorker) {
    const ProcessResult r = gated(RUNNER_FIXTURE_PATH, {"--format", "json", "--test-threads", "1"});
    // 101 is the exit code of a run with failed cases; a run that passes ends with 0.
    EXPECT_EQ(r.exit_code, 101);
    // What failing cases print must arrive in the "stdout" fields of the report, and nothing may
    // leak to the runner's own stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(normalized(r.out), kJsonFixture);
}

// Names come from `case_table`, but the count 33 is written out here and in other tests of this
// file, so adding a case to the table means changing those numbers too.
TEST(JsonReport, ThirtyThreePassingCases) {
    const ProcessResult r = gated(CLI_PARSE_PATH, {"--format=json", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0);
    std::string expected = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 33 }\n";
    // The table has to list the cases in the order in which one worker runs them. Names are pasted
    // in without JSON escaping, so this holds only while no name contains a quote, a backslash or
    // a control character.
    for (const auto& d : case_table) {
        const std::string name(d.name);
        expected += "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + name + "\" }\n";
        expected += "{ \"type\": \"test\", \"name\": \"" + name + "\", \"event\": \"ok\" }\n";
    }
    // The suite line carries exec_time even without `--report-time`; the lines of the cases do
    // not.
    expected += "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 33, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
                "\"filtered_out\": 0, \"exec_time\": TIME }\n";
    EXPECT_EQ(normalized(r.out), expected);
}

// The seed is shown in the first line only. With `--exact` one case is left, so shuffling cannot
// change the order and the expected text stays fixed.
TEST(JsonReport, SeedTimesAndEmptyRuns) {
    const ProcessResult seeded = gated(CLI_PARSE_PATH, {"--format=json", "--shuffle-seed", "7", "--exact", "parse_list",
                                                        "--report-time"});
    // `--report-time` is what adds exec_time to the line of the case. The filter removes 33 - 1 =
    // 32 cases, which must show up as filtered_out.
    EXPECT_EQ(normalized(seeded.out),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": 7 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"parse_list\" }\n"
              "{ \"type\": \"test\", \"name\": \"parse_list\", \"event\": \"ok\", \"exec_time\": TIME }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
              "\"filtered_out\": 32, \"exec_time\": TIME }\n");
    // A filter that matches no case still yields a complete document: a start line with test_count
    // 0 and a closing "ok" line with all 33 filtered out.
    const ProcessResult none = gated(CLI_PARSE_PATH, {"--format=json", "nothing"});
    EXPECT_EQ(normalized(none.out),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
              "\"filtered_out\": 33, \"exec_time\": TIME }\n");
}

// A listing holds no times or thread ids, so the output is compared as it is, without
// `normalized`.
TEST(JsonReport, ListingWritesDiscoveryLines) {
    const ProcessResult r = gated(CLI_PARSE_PATH, {"--format", "json", "--list"});
    EXPECT_EQ(r.exit_code, 0);
    std::string expected = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
    // Lines and the end column come from the table, while start_col 12 is fixed here: every case
    // in that source has to start at the same column.
    for (const auto& d : case_table)
        expected += "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + std::string(d.name) +
                    "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"tests/cli_parse.cpp\", "
                    "\"start_line\": " + std::to_string(d.start_line) + ", \"start_col\": 12, \"end_line\": " +
                    std::to_string(d.end_line) + ", \"end_col\": " + std::to_string(d.end_col) + " }\n";
    // "total" is tests plus benchmarks, here 33 + 0.
    expected += "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 33, \"benchmarks\": 0, \"total\": 33, "
                "\"ignored\": 0 }\n";
    EXPECT_EQ(r.out, expected);

    // An ignored case of the fixture shows the fields that stay false and empty in the listing
    // above: "ignore" and "ignore_message".
    const ProcessResult fixture = gated(RUNNER_FIXTURE_PATH, {"--format", "json", "--list", "ignored_reason"});
    // Line numbers are masked so that edits to the fixture's source do not break the test:
    // `"start_line": 41` becomes `"start_line": N`, with $1 putting back start or end. The pattern
    // asks for `_line`, so columns are still compared exactly.
    const std::string lines_hidden =
        std::regex_replace(fixture.out, std::regex(R"("(start|end)_line": [0-9]+)"), "\"$1_line\": N");
    // The ignored case is counted twice in the last line, once in "tests" and "total" and once
    // more in "ignored".
    EXPECT_EQ(lines_hidden,
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"ignored_reason\", \"ignore\": true, "
              "\"ignore_message\": \"needs network\", \"source_path\": \"tests/runner_fixture.cpp\", \"start_line\": N, "
              "\"start_col\": 5, \"end_line\": N, \"end_col\": 19 }\n"
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, \"total\": 1, "
              "\"ignored\": 1 }\n");
}

// The deprecation warning of --logfile must not break a machine-readable document.
TEST(JsonReport, LogfileWarningGoesToStderrForMachineFormats) {
    // The process id keeps two processes that share the temporary directory from using the same
    // log file.
    const std::string log = ::testing::TempDir() + std::to_string(::getpid()) + "_machine_log.txt";
    const ProcessResult json = gated(CLI_PARSE_PATH, {"--format=json", "--logfile", log, "--exact", "parse_list"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.err, "warning: `--logfile` is deprecated\n");
    // The first two characters are enough: a warning on stdout ahead of the document would make it
    // start with "wa".
    EXPECT_EQ(json.out.substr(0, 2), "{ ");
    const ProcessResult junit = gated(CLI_PARSE_PATH, {"--format=junit", "--logfile", log, "--exact", "parse_list"});
    EXPECT_EQ(junit.err, "warning: `--logfile` is deprecated\n");
    EXPECT_EQ(junit.out.substr(0, 5), "<?xml");
    // A listing, in any format, is read by tools: the warning never joins
    // its first line.
    const std::vector<std::pair<std::string, std::string>> listings = {
        {"pretty", "parse_list: test\n\n1 test, 0 benchmarks\n"},
        {"terse", "parse_list: test\n"},
        {"junit", "parse_list: test\n\n1 test, 0 benchmarks\n"},
    };
    // These outputs are compared whole, so a warning anywhere in stdout fails the check. The
    // expected text for junit equals the one for pretty: a listing in that format is plain text,
    // not XML.
    for (const auto& [format, out] : listings) {
        const ProcessResult listed =
            gated(CLI_PARSE_PATH, {"--format=" + format, "--logfile", log, "--list", "--exact", "parse_list"});
        EXPECT_EQ(listed.exit_code, 0);
        EXPECT_EQ(listed.out, out) << format;
        EXPECT_EQ(listed.err, "warning: `--logfile` is deprecated\n") << format;
    }
    // The JSON listing stands apart from the table because only its start is checked here; its
    // full text has a test of its own.
    const ProcessResult json_list = gated(CLI_PARSE_PATH, {"--format=json", "--logfile", log, "--list", "--exact", "parse_list"});
    EXPECT_EQ(json_list.out.substr(0, 2), "{ ");
    EXPECT_EQ(json_list.err, "warning: `--logfile` is deprecated\n");
}

TEST(JUnitReport, FixtureWithOneWorker) {
    const ProcessResult r = gated(RUNNER_FIXTURE_PATH, {"--format", "junit", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // The name is escaped by the reporter's own function, so this test shows that the escaping is
    // applied in the document, not that the escaping itself is right. In the literal, \x1F and
    // \x7F end where they should because y and z are not hex digits; \xC3\xA9 is é in UTF-8.
    const std::string esc = caserunner::junit_attribute("esc \"q\" \\ \tx\x1Fy\x7Fz \xC3\xA9");
    EXPECT_EQ(normalized(r.out), with_esc_name(kJUnitFixture, esc));
}

// The output is not normalized here, so time="0" has to appear literally for every case.
TEST(JUnitReport, ThirtyThreePassingCasesOnOneLine) {
    const ProcessResult r = gated(CLI_PARSE_PATH, {"--format", "junit"});
    EXPECT_EQ(r.exit_code, 0);
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
        "errors=\"0\" failures=\"0\" tests=\"33\" skipped=\"0\" >";
    // Several workers report in completion order: compare as sets of elements.
    std::multiset<std::string> elements;
    // A multiset rather than a set, so that a case reported twice is noticed as well as one that
    // is missing.
    for (const auto& d : case_table)
        elements.insert("<testcase classname=\"integration\" name=\"" + std::string(d.name) + "\" time=\"0\"/>");
    std::string body = r.out.substr(expected.size());
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    const std::string tail = "<system-out/><system-err/></testsuite></testsuites>\n";
    // The sizes are unsigned: with a body shorter than the tail, the subtractions below would wrap
    // around to huge values. ASSERT ends the test before that.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    body.resize(body.size() - tail.size());
    std::multiset<std::string> seen;
    // Cuts the body into elements. Passing cases are written as self-closing tags, so each element
    // runs up to and including the next `/>`; the + 2 steps over these two characters, and the
    // next element starts right there. Any text between elements would become part of a piece and
    // fail the comparison.
    for (std::size_t pos = 0; pos < body.size();) {
        const std::size_t end = body.find("/>", pos) + 2;
        seen.insert(body.substr(pos, end - pos));
        pos = end;
    }
    EXPECT_EQ(seen, elements);
    // One case on one worker has only one possible order, so here the complete document can be
    // compared.
    const ProcessResult ordered = gated(CLI_PARSE_PATH, {"--format", "junit", "--test-threads", "1", "--exact", "parse_setup"});
    EXPECT_EQ(ordered.out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
              "errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" ><testcase classname=\"integration\" "
              "name=\"parse_setup\" time=\"0\"/><system-out/><system-err/></testsuite></testsuites>\n");
}

// Writes what a run printed to a file for an outside tool and returns its path. A second call with
// the same name overwrites the file, so a caller must be done with the first contents by then; the
// loops below run the tool to its end before they save again.
std::string saved(const std::string& name, const std::string& contents) {
    // Under GoogleTest, TempDir() is shared with the same test run at once
    // by another CTest entry (in worker processes, on the front-end).
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
    // Binary mode keeps the bytes as the runner wrote them. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before the caller gets the path.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

TEST(Consumers, EveryJUnitDocumentIsWellFormedXml) {
    // GTEST_SKIP returns from the test, so nothing below runs with an empty path.
    if (std::string(XMLLINT_PATH).empty()) GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
    // Every case, the one whose name holds control characters included.
    const std::vector<std::vector<std::string>> runs = {
        {"--format", "junit"},
        {"--format", "junit", "--show-output", "--test-threads", "1"},
        {"--format", "junit", "--report-time"},
        {"--format", "junit", "--ensure-time", "--include-ignored", "--skip", "long"},
        {"--format", "junit", "nothing"},
    };
    // The fixture's exit code is not checked, since it has cases that fail on purpose; only the
    // document counts. `--include-ignored` would also run `long_running`, which takes 61 seconds
    // by its own message, and `--skip long` keeps it out. The filter "nothing" covers a suite
    // without any testcase.
    for (const auto& args : runs) {
        const ProcessResult r = gated(RUNNER_FIXTURE_PATH, args);
        const ProcessResult lint = run_process(XMLLINT_PATH, {"--noout", saved("report.xml", r.out)});
        EXPECT_EQ(lint.exit_code, 0) << lint.err;
    }
    const ProcessResult all = gated(CLI_PARSE_PATH, {"--format", "junit"});
    EXPECT_EQ(run_process(XMLLINT_PATH, {"--noout", saved("report33.xml", all.out)}).exit_code, 0);
}

// Collects the names from the started lines only. Result lines have "name" ahead of "event" and do
// not match, so a case that ran once is counted once. Names stay in their escaped JSON form, which
// is fine as long as they are compared only with each other.
std::multiset<std::string> started_names(const std::string& json_lines) {
    // The group takes either a plain character or a backslash together with the character after
    // it, so the escaped quotes in `esc \"q\"` do not end the name early. The regex is static and
    // is built only once.
    static const std::regex started(R"re(\{ "type": "test", "event": "started", "name": "((?:[^"\\]|\\.)*)" \})re");
    std::multiset<std::string> names;
    for (std::sregex_iterator it(json_lines.begin(), json_lines.end(), started), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// Three shards under the test driver's protocol run every case once between
// them, each touches the status file, and each writes the JUnit document it
// would print to XML_OUTPUT_FILE as well.
TEST(Consumers, ShardsRunEveryCaseOnceAndWriteTheXmlOutputFile) {
    // TempDir() may be shared with another CTest entry running this test.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("shards." + std::to_string(::getpid()));
    // Files left by an earlier process with the same id would make the check for the status file
    // pass without the runner having touched it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The run without shards is the reference that the three shards together have to match.
    const std::multiset<std::string> everything =
        started_names(gated(RUNNER_FIXTURE_PATH, {"--format", "json", "--test-threads", "1"}).out);
    // Checked first, because the 6 cases expected of each shard below are 18 / 3.
    ASSERT_EQ(everything.size(), 18u);
    std::multiset<std::string> seen;
    for (int index = 0; index < 3; ++index) {
        const std::string status = (dir / ("status" + std::to_string(index))).string();
        const std::string xml = (dir / ("test" + std::to_string(index) + ".xml")).string();
        // Runs the fixture as shard `index` of 3. It does not use `gated` because it needs the
        // shard variables; the single worker is asked for through RUNNER_TEST_THREADS instead of
        // an argument. It captures by reference, so it always uses the paths of the current round.
        const auto sharded = [&](std::vector<std::string> args, bool with_files) {
            ProcessOptions options;
            options.env = {{"RUNNER_BOOTSTRAP", "1"}, {"RUNNER_TEST_THREADS", "1"}, {"TEST_TOTAL_SHARDS", "3"},
                           {"TEST_SHARD_INDEX", std::to_string(index)}};
            // The second run of a round goes without the files, so it cannot touch the XML
            // document that the first one wrote.
            if (with_files) {
                options.env["TEST_SHARD_STATUS_FILE"] = status;
                options.env["XML_OUTPUT_FILE"] = xml;
            }
            args.insert(args.begin(), "-Zunstable-options");
            return run_process(RUNNER_FIXTURE_PATH, args, options);
        };
        const ProcessResult json = sharded({"--format", "json"}, true);
        // Each shard is expected to fail by itself, so the five failing cases must be spread with
        // at least one in each shard.
        EXPECT_EQ(json.exit_code, 101);
        const std::multiset<std::string> names = started_names(json.out);
        EXPECT_EQ(names.size(), 6u) << json.out;
        seen.insert(names.begin(), names.end());
        EXPECT_TRUE(std::filesystem::exists(status));
        // The file must hold JUnit XML although this run was asked for JSON on stdout: the two
        // outputs are independent of each other.
        std::ifstream file(xml, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The file and the printed document come from two separate runs of the same shard, so
        // times and thread ids may differ and both sides are normalized.
        EXPECT_EQ(normalized(written), normalized(sharded({"--format", "junit"}, false).out));
        // The suite's count covers the shard's own 6 cases, not all 18.
        EXPECT_NE(written.find("tests=\"6\""), std::string::npos) << written;
    }
    // Sizes alone would not show it if one case ran in two shards while another ran in none;
    // comparing the multisets does.
    EXPECT_EQ(seen, everything);
    std::filesystem::remove_all(dir);
}

TEST(Consumers, EveryJsonLineParses) {
    if (std::string(JQ_PATH).empty()) GTEST_SKIP() << "jq is not installed (Debian package jq)";
    const std::vector<std::vector<std::string>> runs = {
        {"--format", "json"},
        {"--format", "json", "--show-output", "--report-time", "--test-threads", "1"},
        {"--format", "json", "--list"},
        {"--format", "json", "--ensure-time", "--include-ignored", "--skip", "long"},
    };
    // As in the XML test, `--skip long` keeps the 61-second case out when ignored cases are
    // included, and the exit code of the fixture is left unchecked.
    for (const auto& args : runs) {
        const ProcessResult r = gated(RUNNER_FIXTURE_PATH, args);
        // One object per line: as many objects as lines, and nothing else.
        const std::size_t lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        // With `type` as its filter, jq prints one line per JSON value it reads, `"object"` for an
        // object. An object spread over two lines would give fewer results than lines, and a bare
        // string or number would print another word.
        const ProcessResult parsed = run_process(JQ_PATH, {"-c", "type", saved("lines.json", r.out)});
        EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
        std::string objects;
        for (std::size_t i = 0; i < lines; ++i) objects += "\"object\"\n";
        // Without this, an empty output would pass: no lines, no objects, and two empty strings
        // that are equal.
        EXPECT_GT(lines, 0u);
        EXPECT_EQ(parsed.out, objects) << r.out;
    }
    // The escaped name reads back as the very bytes of the name.
    const ProcessResult listed = gated(RUNNER_FIXTURE_PATH, {"--format", "json", "--list", "esc"});
    // Drops the discovery line, which comes first; the line after it is the one case that the
    // filter "esc" selects, and the call below cuts it off at its newline.
    const std::string line = listed.out.substr(listed.out.find('\n') + 1);
    const ProcessResult name = run_process(JQ_PATH, {"-j", ".name", saved("esc.json", line.substr(0, line.find('\n')))});
    EXPECT_EQ(name.out, "esc \"q\" \\ \tx\x1Fy\x7Fz \xC3\xA9");
}

}  // namespace
