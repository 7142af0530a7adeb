// Capture end to end through capture_fixture: threads started by any means
// and C stdio land in their case's buffer in write order; a returned failure
// text is reported like an abort; output that XML cannot hold keeps the JUnit
// document well-formed and reads back as documented.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "helpers/json_line.hpp"
#include "helpers/process.hpp"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_json_object;
using testing_support::run_process;

// Every run of the fixture goes through here, so all tests share the same environment entries. The
// -Z option goes in front of the caller's arguments; args is a by-value copy, so the insert stays
// local.
ProcessResult fixture(std::vector<std::string> args) {
    ProcessOptions options;
    options.env["RUNNER_BOOTSTRAP"] = "1";
    options.env["RUNNER_TEST_THREADS"] = std::nullopt;
    options.env["RUNNER_TEST_NOCAPTURE"] = std::nullopt;
    options.env["RUNNER_BACKTRACE"] = std::nullopt;
    args.insert(args.begin(), "-Zunstable-options");
    return run_process(CAPTURE_FIXTURE_PATH, args, options);
}

// Thread ids and abort sites vary; the backtrace hint goes to the first abort.
std::string normalized(std::string text) {
    // Group 2 keeps the path while the thread id, line and column are replaced: "(812) panicked at
    // a.cpp:40:5:" becomes "(TID) panicked at a.cpp:L:C:". Without this the expected texts would
    // change with each run and each edit of the fixture.
    static const std::regex tid(R"(\(([0-9]+)\) panicked at ([^:\n]+):[0-9]+:[0-9]+:)");
    text = std::regex_replace(text, tid, "(TID) panicked at $2:L:C:");
    const std::string hint = "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n";
    // Erases one hint at most. A second hint in the same text would stay and fail the comparison.
    if (const auto at = text.find(hint); at != std::string::npos) text.erase(at, hint.size());
    return text;
}

// Makes texts comparable when only the order of their lines may differ. Repeated lines are kept,
// so a line printed twice still shows. The last line gets a line break even if the input had none.
std::string sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Expected output by reported case name. many_threads is absent because its line order varies. The
// failure report starts with a line break of its own: cdata_output ends in "b", so the report
// follows on the next line, while esc_output already ended its line and gets a blank one. The last
// key holds U+FFFD where the fixture's name has the byte FF.
const std::map<std::string, std::string> kOutputs = {
    {"async_prints", "from std::async\n"},
    {"c_stdio", "cout 1\nprintf 2\nputs 3\nfputs 4\nfwrite 5\n6\nstderr 7\ncerr 8\nthread printf 9\n"},
    {"cdata_output",
     "a<![CDATA[\nb\nthread 'cdata_output' (TID) panicked at tests/capture_fixture.cpp:L:C:\nfails after CDATA-like "
     "output\n"},
    {"esc_output",
     "\x1b[31mred\x1b[0m\n\nthread 'esc_output' (TID) panicked at tests/capture_fixture.cpp:L:C:\nfails after "
     "\x1b[1mESC\x1b[0m output\n"},
    {"jthread_prints", "from std::jthread\n"},
    {"nested_threads", "from a grandchild\n"},
    {"returns_failure_text",
     "before returning\n\nthread 'returns_failure_text' (TID) panicked at tests/capture_fixture.cpp:L:C:\na returned "
     "failure text\n"},
    {"std_thread_prints", "from std::thread\n"},
    {"zz_bytes \xEF\xBF\xBD\t\r", ""},
};

TEST(Capture, EveryThreadAndCStdioLandInTheirCase) {
    // Four workers run cases side by side, so output credited to the wrong case would show there
    // even if one worker gives the right result.
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE("W=" + workers);
        const ProcessResult r = fixture({"--format", "json", "--show-output", "--test-threads", workers});
        // The run fails as a whole because three cases fail on purpose. The empty err shows that
        // the cases' stderr was captured too; "stderr 7" is expected inside c_stdio's text.
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.err, "");
        std::map<std::string, std::string> outputs;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            auto object = read_json_object(line);
            ASSERT_TRUE(object) << "not a JSON line: " << line;
            // Suite lines and started events are passed over, leaving the text from the event that
            // reports the case's result.
            if ((*object)["type"] == "test" && (*object)["event"] != "started")
                outputs[(*object)["name"]] = normalized((*object)["stdout"]);
        }
        std::string lines;
        for (int t = 0; t < 50; ++t) lines += "line " + std::to_string(t) + "\n";
        EXPECT_EQ(sorted_lines(outputs["many_threads"]), sorted_lines(lines));
        // With this entry gone the maps can be compared whole, so a missing or additional case
        // fails as well.
        outputs.erase("many_threads");
        EXPECT_EQ(outputs, kOutputs);
    }
}

TEST(Capture, AReturnedFailureTextIsReportedLikeAnAbort) {
    const ProcessResult pretty = fixture({"returns_failure_text"});
    const std::string expected_section =
        "---- returns_failure_text stdout ----\nbefore returning\n\nthread 'returns_failure_text' (TID) panicked at "
        "tests/capture_fixture.cpp:L:C:\na returned failure text\n\n";
    EXPECT_NE(normalized(pretty.out).find(expected_section), std::string::npos) << pretty.out;
    // The location is the case's declaration, and the hint comes once.
    EXPECT_TRUE(std::regex_search(pretty.out, std::regex("panicked at tests/capture_fixture.cpp:[0-9]+:5:\n")));
    // Searches the raw output, since normalized would have erased the hint.
    EXPECT_NE(pretty.out.find("note: run with `RUNNER_BACKTRACE=1`"), std::string::npos);
}

TEST(Capture, WithoutCaptureEverythingGoesStraightToTheConsole) {
    // One worker keeps the output of the two cases from mixing on the shared console.
    const ProcessResult r = fixture({"--nocapture", "--test-threads", "1", "c_stdio", "std_thread_prints"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("cout 1\nprintf 2\nputs 3\nfputs 4\nfwrite 5\n6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("thread printf 9\n"), std::string::npos);
    EXPECT_NE(r.out.find("from std::thread\n"), std::string::npos);
    // The two streams arrive separately, so write order can be checked within each but not between
    // them.
    EXPECT_EQ(r.err, "stderr 7\ncerr 8\n");
}

TEST(Capture, JUnitDocumentsOfAnyOutputAreWellFormedAndReadBack) {
    if (std::string(XMLLINT_PATH).empty()) GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
    const ProcessResult r = fixture({"--format", "junit", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_capture_report.xml";
    std::ofstream(path, std::ios::binary) << r.out;
    EXPECT_EQ(run_process(XMLLINT_PATH, {"--noout", path}).exit_code, 0) << r.out;
    // What an XML reader makes of a node (xmllint adds a line break).
    const auto read_back = [&](const std::string& xpath) {
        std::string out = run_process(XMLLINT_PATH, {"--xpath", "string(" + xpath + ")", path}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    EXPECT_EQ(normalized(read_back("//testcase[@name='cdata_output']/system-out")), kOutputs.at("cdata_output"));
    std::string esc = kOutputs.at("esc_output");
    for (std::size_t at; (at = esc.find('\x1b')) != std::string::npos;) esc.replace(at, 1, "\\u{1b}");
    EXPECT_EQ(normalized(read_back("//testcase[@name='esc_output']/system-out")), esc);
    // Names read back whole: invalid UTF-8 repaired, tab and carriage return kept.
    EXPECT_EQ(read_back("//testcase[last()]/@name"), "zz_bytes \xEF\xBF\xBD\t\r");

}

}  // namespace
