// What a GoogleTest user's people, CI server and IDE read of a run on the
// front-end, against GoogleTest 1.12 built from the same sources
// (gtest_reports_fixture): the console's marker lines and each failure's
// text, the XML and JSON documents (times and timestamps masked), the
// listing documents, the exit status; each test's block whole however
// many tests ran side by side; a real JUnit reader's view of both XML
// documents; and what the runner adds (a crash, a time limit) said in the
// block of the test it concerns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/gtest_console.hpp"
#include "helpers/process.hpp"
#include "helpers/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;

ProcessOptions quiet(const std::map<std::string, std::string>& env = {}) {
    ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(120));
    for (const char* flag : {"GTEST_FILTER", "GTEST_ALSO_RUN_DISABLED_TESTS", "GTEST_REPEAT", "GTEST_SHUFFLE",
                             "GTEST_BRIEF", "GTEST_OUTPUT", "GTEST_COLOR", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX",
                             "GTEST_PRINT_TIME", "RUNNER_TEST_THREADS", "RUNNER_ISOLATION", "XML_OUTPUT_FILE",
                             "REPORTS_CRASH", "REPORTS_HANG", "RUNNER_TEST_TIMEOUT"})
        options.env[flag] = std::nullopt;
    for (const auto& [name, value] : env) options.env[name] = value;
    return options;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A document with its times and timestamps masked, the facts that differ
// from run to run.
std::string masked_document(std::string text) {
    static const std::regex xml_time(R"re((time|timestamp)="[^"]*")re");
    static const std::regex json_time(R"re("(time|timestamp)": "[^"]*")re");
    static const std::regex reader_time(R"re("(time|timestamp)":("[^"]*"|[0-9.]+))re");
    text = std::regex_replace(text, xml_time, "$1=\"T\"");
    text = std::regex_replace(text, json_time, "\"$1\": \"T\"");
    return std::regex_replace(text, reader_time, "\"$1\":\"T\"");
}

struct ReportRun {
    ProcessResult process;
    std::string xml;
    std::string json;
};

// One run of a build with both report files.
ReportRun run_reports(const char* program, std::vector<std::string> args, const ProcessOptions& options) {
    const testing_support::TemporaryDirectory scratch("gtest_reports");
    const fs::path xml = scratch.path() / "report.xml";
    const fs::path json = scratch.path() / "report.json";
    std::vector<std::string> xml_args = args;
    xml_args.push_back("--gtest_output=xml:" + xml.string());
    ReportRun run{run_process(program, xml_args, options), read_file(xml), {}};
    args.push_back("--gtest_output=json:" + json.string());
    const ProcessResult json_run = run_process(program, args, options);
    EXPECT_EQ(json_run.exit_code, run.process.exit_code);
    run.json = read_file(json);
    return run;
}

// The ways the front-end runs the tests: in worker processes at the
// default and at one, two and eight workers; on threads; in one process.
const std::vector<std::pair<std::string, std::pair<std::vector<std::string>, std::map<std::string, std::string>>>>
    kWays = {
        {"worker processes at the default", {{}, {}}},
        {"one worker process", {{}, {{"RUNNER_TEST_THREADS", "1"}}}},
        {"two worker processes", {{}, {{"RUNNER_TEST_THREADS", "2"}}}},
        {"eight worker processes", {{}, {{"RUNNER_TEST_THREADS", "8"}}}},
        {"four threads", {{}, {{"RUNNER_ISOLATION", "thread"}, {"RUNNER_TEST_THREADS", "4"}}}},
        {"one process", {{"-Zunstable-options", "--force-run-in-process"}, {{"RUNNER_ISOLATION", "thread"}}}},
};

// The text a test's block holds of its failures: its lines from the first
// "file:line: Failure" on (what the test printed before comes first).
std::string failure_texts(const std::string& output) {
    static const std::regex first(R"((^|\n)[^\n]*: (Failure|Skipped)\n)");
    std::smatch m;
    if (!std::regex_search(output, m, first)) return "";
    return output.substr(static_cast<std::size_t>(m.position(0)) + m[1].length());
}

TEST(GTestReports, ConsoleDocumentsAndStatusAsOnGoogleTest) {
    const ReportRun reference = run_reports(GTEST_REPORTS_FIXTURE_ON_GTEST_PATH, {}, quiet());
    ASSERT_EQ(reference.process.exit_code, 1);
    const testing_support::ConsoleReading expected = testing_support::read_gtest_console(reference.process.out);
    ASSERT_EQ(expected.tests.size(), 29u);
    for (const auto& [way, settings] : kWays) {
        SCOPED_TRACE(way);
        const ReportRun run = run_reports(GTEST_REPORTS_FIXTURE_PATH, settings.first, quiet(settings.second));
        EXPECT_EQ(run.process.exit_code, reference.process.exit_code) << run.process.err;
        EXPECT_EQ(testing_support::marker_lines(run.process.out), testing_support::marker_lines(reference.process.out))
            << run.process.out;
        const testing_support::ConsoleReading reading = testing_support::read_gtest_console(run.process.out);
        EXPECT_EQ(reading.errors, std::vector<std::string>()) << run.process.out;
        const auto masked = [](std::vector<std::string> lines) {
            for (std::string& line : lines) line = testing_support::masked_times(line);
            return lines;
        };
        EXPECT_EQ(masked(reading.summary), masked(expected.summary));
        // Each failure's and skip's text, as GoogleTest prints it.
        for (const auto& [name, test] : expected.tests) {
            const auto found = reading.tests.find(name);
            ASSERT_NE(found, reading.tests.end()) << name;
            EXPECT_EQ(found->second.outcome, test.outcome) << name;
            EXPECT_EQ(failure_texts(found->second.output), failure_texts(test.output)) << name;
        }
        EXPECT_EQ(masked_document(run.xml), masked_document(reference.xml));
        EXPECT_EQ(masked_document(run.json), masked_document(reference.json));
        EXPECT_EQ(run.process.err, "");
    }
    // The passing test's own output sits in its block.
    const ProcessResult prints = run_process(GTEST_REPORTS_FIXTURE_PATH, {"--gtest_filter=Text.Prints"}, quiet());
    EXPECT_EQ(testing_support::read_gtest_console(prints.out).tests["Text.Prints"].output,
              "a line on standard output\na line on standard error\n");
}

// Blocks of tests that ran side by side never interleave: looped, bounded
// in time, at the machine's worker count and at eight threads.
TEST(GTestReports, BlocksStayWholeWhenTestsRunSideBySide) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    for (; runs < 20 && std::chrono::steady_clock::now() < until; ++runs) {
        const std::map<std::string, std::string> env =
            runs % 2 == 0 ? std::map<std::string, std::string>{}
                          : std::map<std::string, std::string>{{"RUNNER_ISOLATION", "thread"}, {"RUNNER_TEST_THREADS", "8"}};
        const ProcessResult run = run_process(GTEST_REPORTS_FIXTURE_PATH, {"--gtest_filter=-Timing.*"}, quiet(env));
        const testing_support::ConsoleReading reading = testing_support::read_gtest_console(run.out);
        ASSERT_EQ(reading.errors, std::vector<std::string>()) << "run " << runs << "\n" << run.out;
        ASSERT_EQ(reading.tests.size(), 28u) << run.out;
    }
    EXPECT_GE(runs, 2);
}

// The brief form, the untimed form and the colours, as GoogleTest gives them.
TEST(GTestReports, BriefUntimedAndColouredAsOnGoogleTest) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--gtest_brief=1"},
             {"--gtest_print_time=0"},
             {"--gtest_filter=Arithmetic.*:Skips.*", "--gtest_color=yes"},
             {"--gtest_filter=Arithmetic.*", "--gtest_also_run_disabled_tests"},
             {"--gtest_filter=Timing.*:Properties.*"}}) {
        SCOPED_TRACE(args.front());
        const ProcessResult reference = run_process(GTEST_REPORTS_FIXTURE_ON_GTEST_PATH, args, quiet());
        const ProcessResult run = run_process(GTEST_REPORTS_FIXTURE_PATH, args, quiet({{"RUNNER_TEST_THREADS", "1"}}));
        EXPECT_EQ(run.exit_code, reference.exit_code);
        // Lines after the first (each main names its own file), the blocks'
        // order aside: the same lines.
        const auto lines = [](const std::string& out) {
            std::multiset<std::string> found;
            std::istringstream in(testing_support::masked_times(out));
            std::string line;
            std::getline(in, line);
            while (std::getline(in, line)) found.insert(line);
            return found;
        };
        std::multiset<std::string> expected = lines(reference.out);
        // GoogleTest leaves a test's standard error on its own stream; the
        // front-end's blocks hold it with the test's output.
        if (expected.count("a line on standard output") > 0) expected.insert("a line on standard error");
        EXPECT_EQ(lines(run.out), expected) << run.out;
    }
}

// --gtest_list_tests with --gtest_output writes GoogleTest's listing
// documents, with each test's file and line; XML_OUTPUT_FILE gets the run's
// document as --gtest_output=xml does; a directory that does not exist yet
// is made.
TEST(GTestReports, ListingDocumentsAndXmlOutputFile) {
    const testing_support::TemporaryDirectory scratch("gtest_listing");
    for (const char* kind : {"xml", "json"}) {
        for (const char* filter : {"*", "Arithmetic.*:Numbers*:Sizes/1.*"}) {
            SCOPED_TRACE(std::string(kind) + " " + filter);
            std::string documents[2];
            const char* programs[2] = {GTEST_REPORTS_FIXTURE_ON_GTEST_PATH, GTEST_REPORTS_FIXTURE_PATH};
            for (int i = 0; i < 2; ++i) {
                const fs::path path = scratch.path() / ("listing" + std::to_string(i)) / "new" / (std::string("l.") + kind);
                const ProcessResult run = run_process(
                    programs[i],
                    {"--gtest_list_tests", std::string("--gtest_filter=") + filter,
                     std::string("--gtest_output=") + kind + ":" + path.string()},
                    quiet());
                EXPECT_EQ(run.exit_code, 0);
                documents[i] = read_file(path);
            }
            EXPECT_NE(documents[0], "");
            EXPECT_EQ(documents[1], documents[0]);
        }
    }
    const fs::path bazel = scratch.path() / "bazel" / "test.xml";
    fs::create_directories(bazel.parent_path());
    const ProcessResult run = run_process(GTEST_REPORTS_FIXTURE_PATH, {"--gtest_filter=Arithmetic.*"},
                                          quiet({{"XML_OUTPUT_FILE", bazel.string()}}));
    const ReportRun by_flag = run_reports(GTEST_REPORTS_FIXTURE_PATH, {"--gtest_filter=Arithmetic.*"}, quiet());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(masked_document(read_file(bazel)), masked_document(by_flag.xml));
}

// A real JUnit reader (the npm registry's junit2json) reads both XML
// documents the same way.
TEST(GTestReports, AJUnitReaderReadsBothDocumentsAlike) {
    if (std::string(JUNIT2JSON_PATH).empty()) GTEST_SKIP() << "junit2json is not installed (tools/install_test_tools.sh)";
    const testing_support::TemporaryDirectory scratch("gtest_junit");
    std::string read[2];
    const char* programs[2] = {GTEST_REPORTS_FIXTURE_ON_GTEST_PATH, GTEST_REPORTS_FIXTURE_PATH};
    for (int i = 0; i < 2; ++i) {
        const fs::path path = scratch.path() / (std::to_string(i) + ".xml");
        (void)run_process(programs[i], {"--gtest_output=xml:" + path.string()}, quiet());
        const ProcessResult reader = run_process(JUNIT2JSON_PATH, {path.string()}, quiet());
        EXPECT_EQ(reader.exit_code, 0) << reader.err;
        read[i] = masked_document(reader.out);
    }
    EXPECT_NE(read[0].find("\"message\":\"tests/gtest_reports_fixture.cpp:40\\nExpected equality"), std::string::npos)
        << read[0];
    EXPECT_EQ(read[1], read[0]);
}

// A crash, an exit or a time limit is its test's failure, said in that
// test's block in a test report's words and in both documents; the other
// tests' outcomes are GoogleTest's.
TEST(GTestReports, WhatTheRunnerAddsIsSaidInTheTestsBlock) {
    const ReportRun reference = run_reports(GTEST_REPORTS_FIXTURE_ON_GTEST_PATH, {"--gtest_filter=-Misbehaves.*"}, quiet());
    const testing_support::ConsoleReading expected = testing_support::read_gtest_console(reference.process.out);
    for (const char* workers : {"1", "2", "8"}) {
        SCOPED_TRACE(workers);
        const ReportRun run = run_reports(GTEST_REPORTS_FIXTURE_PATH, {},
                                    quiet({{"REPORTS_CRASH", "1"}, {"REPORTS_HANG", "1"}, {"RUNNER_TEST_TIMEOUT", "2"},
                                           {"RUNNER_TEST_THREADS", workers}}));
        EXPECT_EQ(run.process.exit_code, 1);
        testing_support::ConsoleReading reading = testing_support::read_gtest_console(run.process.out);
        EXPECT_EQ(reading.errors, std::vector<std::string>()) << run.process.out;
        EXPECT_EQ(reading.tests["Misbehaves.Crashes"].outcome, "failed");
        EXPECT_EQ(reading.tests["Misbehaves.Crashes"].output,
                  "unknown file: Failure\nThe process running the test was killed by signal SIGSEGV (11).\n");
        EXPECT_EQ(reading.tests["Misbehaves.Hangs"].outcome, "failed");
        EXPECT_EQ(reading.tests["Misbehaves.Hangs"].output,
                  "unknown file: Failure\nThe test ran past its time limit and was stopped (RUNNER_TEST_TIMEOUT sets "
                  "it).\n");
        reading.tests.erase("Misbehaves.Crashes");
        reading.tests.erase("Misbehaves.Hangs");
        for (const auto& [name, test] : expected.tests) EXPECT_EQ(reading.tests[name].outcome, test.outcome) << name;
        EXPECT_NE(run.xml.find("<failure message=\"unknown file&#x0A;The process running the test was killed by signal "
                               "SIGSEGV (11).\" type=\"\">"),
                  std::string::npos)
            << run.xml;
        EXPECT_NE(run.json.find("\"failure\": \"unknown file\\nThe test ran past its time limit"), std::string::npos)
            << run.json;
    }
}

// A test's failure text with bytes that are not UTF-8 (and "]]>" and a
// control character) leaves both documents readable by strict readers, with
// the failure in them.
TEST(GTestReports, BytesThatAreNotUtf8LeaveTheDocumentsReadable) {
    const ReportRun run = run_reports(GTEST_REPORTS_FIXTURE_PATH, {"--gtest_filter=Misbehaves.FailsWithRawBytes"},
                                      quiet({{"REPORTS_BYTES", "1"}}));
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_NE(run.xml.find("]]>]]&gt;<![CDATA["), std::string::npos) << run.xml;
    EXPECT_NE(run.xml.find("&#x0A;\xef\xbf\xbd(\" type=\"\">"), std::string::npos) << run.xml;
    EXPECT_NE(run.json.find("\\n\xef\xbf\xbd(\",\n"), std::string::npos) << run.json;
    const testing_support::TemporaryDirectory scratch("gtest_bytes");
    const fs::path xml = scratch.path() / "r.xml";
    const fs::path json = scratch.path() / "r.json";
    std::ofstream(xml) << run.xml;
    std::ofstream(json) << run.json;
    if (std::string(XMLLINT_PATH).empty() || std::string(JQ_PATH).empty())
        GTEST_SKIP() << "xmllint and jq are needed (tools/install_test_tools.sh)";
    const ProcessResult lint = run_process(XMLLINT_PATH, {"--noout", xml.string()}, quiet());
    EXPECT_EQ(lint.exit_code, 0) << lint.err;
    const ProcessResult read = run_process(JQ_PATH, {"-r", ".testsuites[0].testsuite[0].raw", json.string()}, quiet());
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "\xef\xbf\xbd\xef\xbf\xbd\n");
}

}  // namespace
