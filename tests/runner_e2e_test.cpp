// The runner end to end through the real executables: whole reports for
// the fixture, event order with several workers, capture, fail-fast, time
// limits, the log file, listing, colour and failed writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "caserunner/support/backtrace.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"

namespace {

using testing_support::normalized;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::StdoutMode;
using testing_support::with_esc_name;

// The hex escapes end where they should only because `y` and `z` are no hex digits: a letter from
// a to f right after `\x1F` would be read as part of the escape. The last two bytes are one UTF-8
// character. The goldens write `{esc}` where this name goes.
const std::string kEscName = "esc \"q\" \\ \tx\x1Fy\x7Fz \xC3\xA9";

// `emplace` leaves a key that is already there alone, so a test's own setting wins:
// RUNNER_BACKTRACE=1 passed in stays 1, while an unset variable gets an entry without a value.
// `options` is a copy, so a caller can change its own and run again.
ProcessResult fixture(const std::vector<std::string>& args, ProcessOptions options = {}) {
    options.env.emplace("RUNNER_TEST_THREADS", std::nullopt);
    options.env.emplace("RUNNER_TEST_NOCAPTURE", std::nullopt);
    options.env.emplace("RUNNER_BACKTRACE", std::nullopt);
    return run_process(RUNNER_FIXTURE_PATH, args, options);
}

// Each run here that passes `-Zunstable-options` starts from these options; further variables are
// added to the returned copy.
ProcessOptions bootstrap() {
    ProcessOptions options;
    options.env["RUNNER_BOOTSTRAP"] = "1";
    return options;
}

// The newline right after the opening delimiter is the blank line a report starts with. Thread
// ids, times and the position of a panic are masked, but the position in `did not panic as
// expected` is literal, so moving that case in the fixture changes this text. The backtrace hint
// stands only under the first panic of the run. The counts add up to the heading: 10 + 5 + 3 = 18.
const char* const kPrettyFixture = R"golden(
running 18 tests
test {esc} ... ok
test fail_invalid_utf8 ... FAILED
test fail_message ... FAILED
test guide.md - sample (line 7) ... ok
test ignored_plain ... ignored
test ignored_reason ... ignored, needs network
test long_running ... ignored, runs for 61 seconds
test mod_a::inner::unit_pass ... ok
test pass_prints ... ok
test pass_quiet ... ok
test pass_thread_prints ... ok
test should_panic_any - should panic ... ok
test should_panic_message_mismatch - should panic ... FAILED
test should_panic_message_ok - should panic ... ok
test should_panic_no_abort - should panic ... FAILED
test should_panic_non_text - should panic ... FAILED
test slow_unit ... ok
test unknown_kind_pass ... ok

failures:

---- fail_invalid_utf8 stdout ----
bad �� bytes

thread 'fail_invalid_utf8' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
invalid bytes above
note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace

---- fail_message stdout ----
about to fail

thread 'fail_message' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
values differ: "a" & <b>
second line

---- should_panic_message_mismatch stdout ----

thread 'should_panic_message_mismatch' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
haystack "only"
note: panic did not contain expected string
      panic message: "haystack \"only\""
 expected substring: "needle"
---- should_panic_no_abort stdout ----
note: test did not panic as expected at tests/runner_fixture.cpp:92:5
---- should_panic_non_text stdout ----

thread 'should_panic_non_text' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
the abort carried a value that is not text
note: expected panic with string value,
 found non-string value: `int`
     expected substring: "needle"

failures:
    fail_invalid_utf8
    fail_message
    should_panic_message_mismatch
    should_panic_no_abort
    should_panic_non_text

test result: FAILED. 10 passed; 5 failed; 3 ignored; 0 measured; 0 filtered out; finished in TIME

)golden";

// One character for each result, and a failure ends the row with the count so far, then takes a
// line of its own. Case 1 gives `. 1/18`; cases 2 and 3 fail; `.iii.....` is the nine cases 4 to
// 12, hence `12/18`; case 13 fails, 14 passes, 15 and 16 fail. The last two dots carry no count,
// as no failure follows them.
const char* const kTerseFixture = R"golden(
running 18 tests
. 1/18
fail_invalid_utf8 --- FAILED
fail_message --- FAILED
.iii..... 12/18
should_panic_message_mismatch --- FAILED
. 14/18
should_panic_no_abort --- FAILED
should_panic_non_text --- FAILED
..
failures:

---- fail_invalid_utf8 stdout ----
bad �� bytes

thread 'fail_invalid_utf8' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
invalid bytes above
note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace

---- fail_message stdout ----
about to fail

thread 'fail_message' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
values differ: "a" & <b>
second line

---- should_panic_message_mismatch stdout ----

thread 'should_panic_message_mismatch' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
haystack "only"
note: panic did not contain expected string
      panic message: "haystack \"only\""
 expected substring: "needle"
---- should_panic_no_abort stdout ----
note: test did not panic as expected at tests/runner_fixture.cpp:92:5
---- should_panic_non_text stdout ----

thread 'should_panic_non_text' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:
the abort carried a value that is not text
note: expected panic with string value,
 found non-string value: `int`
     expected substring: "needle"

failures:
    fail_invalid_utf8
    fail_message
    should_panic_message_mismatch
    should_panic_no_abort
    should_panic_non_text

test result: FAILED. 10 passed; 5 failed; 3 ignored; 0 measured; 0 filtered out; finished in TIME

)golden";

// One worker makes the order of the lines, and which panic comes first and gets the hint, the same
// in every run, so the whole report can be compared.
TEST(RunnerReports, PrettyFixtureWithOneWorker) {
    const ProcessResult r = fixture({"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // The output is masked first and the name put into the golden afterwards, so both sides hold
    // the odd name in its printed form.
    EXPECT_EQ(normalized(r.out), with_esc_name(kPrettyFixture, kEscName));
}

TEST(RunnerReports, TerseFixtureWithOneWorker) {
    const ProcessResult r = fixture({"-q", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(normalized(r.out), with_esc_name(kTerseFixture, kEscName));
}

TEST(RunnerReports, AllThirtyThreeCasesPass) {
    ProcessOptions options;
    // This program is not started through `fixture`, so the variable gets its entry without a
    // value here.
    options.env["RUNNER_TEST_THREADS"] = std::nullopt;
    const ProcessResult r = run_process(CLI_PARSE_PATH, {"--test-threads", "1"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // The expected text is joined in the order of this list, so the list must stay in the order
    // the runner reports: sorted by name. A new case needs its place here and new counts here and
    // in the two filtered runs below.
    std::string expected = "\nrunning 33 tests\n";
    for (const char* name :
         {"parse_ask_alias", "parse_cleanup_session", "parse_cleanup_session_with_id", "parse_deliver",
          "parse_gsd_setup", "parse_list", "parse_live_amend_signoff", "parse_live_clear_psyche",
          "parse_live_commune", "parse_live_context_save", "parse_live_list", "parse_live_list_psyches",
          "parse_live_psyche_download", "parse_live_pulse_wait", "parse_live_revive", "parse_live_revive_period",
          "parse_live_start", "parse_live_start_period", "parse_live_stop", "parse_live_stop_all",
          "parse_poll_all_flags", "parse_poll_minimal", "parse_reboot", "parse_reply", "parse_send",
          "parse_session_resume", "parse_setup", "parse_setup_with_mode", "parse_stash", "parse_stash_with_psyche",
          "parse_stop_all", "parse_stop_id", "reject_unknown_subcommand"})
        expected += std::string("test ") + name + " ... ok\n";
    expected += "\ntest result: ok. 33 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in TIME\n\n";
    EXPECT_EQ(normalized(r.out), expected);

    // A filter matches any part of a name: `stop_all` selects two cases, and the other 33 - 2 = 31
    // are counted as filtered out.
    const ProcessResult filtered = run_process(CLI_PARSE_PATH, {"stop_all", "--test-threads", "1"}, options);
    EXPECT_EQ(normalized(filtered.out),
              "\nrunning 2 tests\ntest parse_live_stop_all ... ok\ntest parse_stop_all ... ok\n\ntest result: ok. 2 "
              "passed; 0 failed; 0 ignored; 0 measured; 31 filtered out; finished in TIME\n\n");
    // As a part of a name `live` would match many cases, even `parse_deliver`; with `--exact` it
    // must be the whole name, so nothing is selected. A run of no cases still succeeds.
    const ProcessResult none = run_process(CLI_PARSE_PATH, {"--exact", "live"}, options);
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(normalized(none.out),
              "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 33 filtered out; "
              "finished in TIME\n\n");
}

// With four workers the order of the results is open, so the test checks the form of each line and
// the set of names, not the whole report. The three filters select 11 cases;
// `mod_a::inner::unit_pass` matches two of them and is counted once.
TEST(RunnerReports, SeveralWorkersPutEachHeadWithItsResult) {
    const ProcessResult r = fixture({"--test-threads", "4", "pass", "should", "unit"});
    EXPECT_EQ(r.exit_code, 101);
    std::istringstream lines(r.out);
    std::string line;
    // The first read takes the blank line that opens the report, the second the heading.
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, "running 11 tests");
    std::set<std::string> seen;
    // `\S+` is enough because none of the selected names holds a blank, and `ok|FAILED` because
    // none of these cases is ignored.
    const std::regex result(R"(test (\S+)( - should panic)? \.\.\. (ok|FAILED))");
    for (int i = 0; i < 11 && std::getline(lines, line); ++i) {
        std::smatch m;
        // The whole line must match, so a head parted from its result by another worker's output
        // fails here. ASSERT stops at the first such line, before `m[1]` is read from a failed
        // match.
        ASSERT_TRUE(std::regex_match(line, m, result)) << line;
        seen.insert(m[1]);
    }
    // The set drops duplicates and the loop ends early when lines run out, so 11 means that every
    // selected case was reported exactly once.
    EXPECT_EQ(seen.size(), 11u);
}

// With four workers: four starts, then one start after each result while
// cases remain, then only results.
TEST(RunnerReports, EventOrderWithFourWorkers) {
    const ProcessResult r = run_process(CLI_PARSE_PATH, {"-Zunstable-options", "--format=json", "--test-threads", "4"},
                                        bootstrap());
    EXPECT_EQ(r.exit_code, 0);
    std::string pattern;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Only a start event with `name` right after it counts as the start of a case, and only an
        // `ok` of type `test` as a result. Other events leave no letter, and neither does a failed
        // case, which would make the pattern too short.
        if (line.find("\"event\": \"started\", \"name\"") != std::string::npos)
            pattern += 's';
        else if (line.find("\"event\": \"ok\"") != std::string::npos && line.find("\"type\": \"test\"") != std::string::npos)
            pattern += 'r';
    }
    // 33 cases: 4 starts at first and 29 more, each after a result, make 33 starts; those 29
    // results and the last 4 make 33 results.
    std::string expected = "ssss";
    for (int i = 0; i < 29; ++i) expected += "rs";
    expected += "rrrr";
    EXPECT_EQ(pattern, expected);
}

// The same case is run twice: its lines stay hidden when it passes, and appear in the report with
// `--show-output`.
TEST(RunnerCapture, CapturedOutputStaysOutOfTheConsoleUnlessShown) {
    const ProcessResult quiet = fixture({"--test-threads", "1", "pass_prints"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(normalized(quiet.out),
              "\nrunning 1 test\ntest pass_prints ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
              "measured; 17 filtered out; finished in TIME\n\n");

    // `pass_` selects three cases; `unit_pass` and `unknown_kind_pass` lack the underscore after
    // it. The case's stderr line stands in the same block as its stdout, and a child thread's
    // output is captured too. `pass_quiet` gets no block, as it printed nothing, but is still
    // listed among the successes.
    const ProcessResult shown = fixture({"--show-output", "--test-threads", "1", "pass_"});
    EXPECT_EQ(normalized(shown.out),
              "\nrunning 3 tests\ntest pass_prints ... ok\ntest pass_quiet ... ok\ntest pass_thread_prints ... ok\n"
              "\nsuccesses:\n\n---- pass_prints stdout ----\nline one\nline two\nto stderr\n\n"
              "---- pass_thread_prints stdout ----\nfrom child thread\n\n"
              "\nsuccesses:\n    pass_prints\n    pass_quiet\n    pass_thread_prints\n"
              "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out; finished in TIME\n\n");
}

// Without capture a case's text follows its head directly, so `... about to fail` comes first and
// `FAILED` lands on the next line. The first `failures:` section has no blocks, since nothing was
// kept to show. The cases run in name order, not in the order of the filters.
TEST(RunnerCapture, WithoutCaptureCasesWriteStraightThrough) {
    const ProcessResult r = fixture({"--no-capture", "--test-threads", "1", "pass_prints", "fail_message"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(normalized(r.out),
              "\nrunning 2 tests\ntest fail_message ... about to fail\nFAILED\ntest pass_prints ... line one\nline "
              "two\nok\n\nfailures:\n\nfailures:\n    fail_message\n\ntest result: FAILED. 1 passed; 1 failed; 0 "
              "ignored; 0 measured; 16 filtered out; finished in TIME\n\n");
    // The panic message, the hint and the case's own stderr line now go to the real stderr.
    EXPECT_EQ(normalized(r.err),
              "\nthread 'fail_message' (TID) panicked at tests/runner_fixture.cpp:LINE:COL:\nvalues differ: \"a\" & "
              "<b>\nsecond line\nnote: run with `RUNNER_BACKTRACE=1` environment variable to display a "
              "backtrace\nto stderr\n");

    // The environment variable has the effect of the option: the case's stderr line comes through
    // though `--no-capture` is not given.
    ProcessOptions env;
    env.env["RUNNER_TEST_NOCAPTURE"] = "";
    const ProcessResult by_env = run_process(RUNNER_FIXTURE_PATH, {"--test-threads", "1", "pass_prints"}, env);
    EXPECT_EQ(by_env.err, "to stderr\n");
}

TEST(RunnerRun, BacktraceSettingShowsTheCallStackInsteadOfTheHint) {
    ProcessOptions env;
    env.env["RUNNER_BACKTRACE"] = "1";
    const ProcessResult r = fixture({"--test-threads", "1", "fail_message", "should_panic_any"}, env);
    EXPECT_EQ(r.exit_code, 101);
    // What a backtrace can show depends on the build: with source lines the exact frame is
    // checked, otherwise only that numbered frames are there.
    if (caserunner::support::backtraces_name_source_lines()) {
        // The frames read from the failing call down to the case body, named
        // with their source lines; the abort facility above and the runner
        // below are cut.
        std::smatch site;
        // The line number is taken from the panic message and then required of frame 0, so the
        // fixture can be edited without changing this test. ASSERT is needed because `site[1]` is
        // used below. The blank line demanded right after frame 0 means that it is the only frame
        // shown.
        ASSERT_TRUE(std::regex_search(r.out, site, std::regex("panicked at tests/runner_fixture.cpp:([0-9]+):[0-9]+:\nvalues")));
        // Line tables alone name it briefly; fuller debug information, qualified.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("second line\nstack backtrace:\n   0: (\\(anonymous "
                                                        "namespace\\)::)?fail_message(\\(\\))? at "
                                                        "tests/runner_fixture.cpp:" + site[1].str() + "\n\n")))
            << r.out;
    } else {
        EXPECT_TRUE(std::regex_search(r.out, std::regex("second line\nstack backtrace:\n(   [0-9]: .*\n)+\n"))) << r.out;
    }
    EXPECT_EQ(r.out.find("note: run with"), std::string::npos);
    // `0` counts as off: the hint is back. `fixture` keeps this value, since it only fills in
    // variables that are missing.
    env.env["RUNNER_BACKTRACE"] = "0";
    EXPECT_NE(fixture({"fail_message"}, env).out.find("note: run with `RUNNER_BACKTRACE=1`"), std::string::npos);
}

// Four cases are selected and one worker runs them in name order. The third fails, so
// `unknown_kind_pass` is never started: the heading says 4 but the results add up to 2 + 1 = 3.
// The unstarted case is in none of the counts, and `filtered out` stays at 18 - 4 = 14.
TEST(RunnerRun, FailFastStopsAfterTheFirstFailure) {
    const ProcessResult r = run_process(RUNNER_FIXTURE_PATH,
                                        {"-Zunstable-options", "--fail-fast", "--test-threads", "1", "mod_a",
                                         "pass_quiet", "should_panic_no_abort", "unknown_kind"},
                                        bootstrap());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(normalized(r.out),
              "\nrunning 4 tests\ntest mod_a::inner::unit_pass ... ok\ntest pass_quiet ... ok\n"
              "test should_panic_no_abort - should panic ... FAILED\n\nfailures:\n\n"
              "---- should_panic_no_abort stdout ----\nnote: test did not panic as expected at "
              "tests/runner_fixture.cpp:92:5\n\nfailures:\n    should_panic_no_abort\n\ntest result: FAILED. 2 "
              "passed; 1 failed; 0 ignored; 0 measured; 14 filtered out; finished in TIME\n\n");
}

TEST(RunnerRun, TimeLimitsFromTheEnvironment) {
    ProcessOptions env = bootstrap();
    // These limits are for cases of the kind `unit`, which both selected cases are. `slow_unit`
    // fails by time alone: the looser limits further down let the same case pass.
    env.env["RUNNER_TEST_TIME_UNIT"] = "50,100";
    const ProcessResult ensured =
        run_process(RUNNER_FIXTURE_PATH, {"-Zunstable-options", "--ensure-time", "slow_unit", "unit_pass"}, env);
    EXPECT_EQ(ensured.exit_code, 101);
    // No thread count is given, so with several workers the order of the two result lines rests on
    // `unit_pass` finishing before `slow_unit`.
    EXPECT_EQ(normalized(ensured.out),
              "\nrunning 2 tests\ntest mod_a::inner::unit_pass ... ok <TIME>\ntest slow_unit ... FAILED (time limit "
              "exceeded) <TIME>\n\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    "
              "slow_unit\n\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 16 filtered out; "
              "finished in TIME\n\n");
    // The slowest cases only when asked for on top.
    ProcessOptions slowest = env;
    // Set on a copy, so that the runs below, which go on with `env`, do not list the slowest
    // cases.
    slowest.env["RUNNER_REPORT_SLOWEST"] = "1";
    const ProcessResult listed =
        run_process(RUNNER_FIXTURE_PATH, {"-Zunstable-options", "--ensure-time", "slow_unit", "unit_pass"}, slowest);
    EXPECT_EQ(listed.exit_code, 101);
    EXPECT_EQ(normalized(listed.out),
              "\nrunning 2 tests\ntest mod_a::inner::unit_pass ... ok <TIME>\ntest slow_unit ... FAILED (time limit "
              "exceeded) <TIME>\n\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    "
              "slow_unit\n\nslowest tests:\n    TIME mod_a::inner::unit_pass\n    TIME slow_unit\n\n"
              "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 16 filtered out; "
              "finished in TIME\n\n");

    // Reported, not enforced; coloured by class when colour is on.
    env.env["RUNNER_TEST_TIME_UNIT"] = "100,1000";
    // Colour is forced because the output goes to the test, not to a terminal. The result stays
    // green (32) while the time is yellow (33). The times are not masked here: the pattern takes
    // any time below one second, to three decimals.
    const ProcessResult reported = run_process(
        RUNNER_FIXTURE_PATH, {"-Zunstable-options", "--report-time", "--color", "always", "--test-threads", "1", "slow_unit"},
        env);
    EXPECT_EQ(reported.exit_code, 0);
    EXPECT_TRUE(std::regex_search(reported.out,
                                  std::regex("test slow_unit \\.\\.\\. \x1b\\[32mok\x1b\\[0m\x1b\\[33m <0\\.[0-9]{3}s>\x1b\\[0m\n")))
        << reported.out;

    // Limits beyond what a signed count of nanoseconds or milliseconds holds.
    for (const char* limits : {"500,10000000000000", "1,18446744073709551615", "18446744073709551615,18446744073709551615"}) {
        // The kind matters: `pass_quiet` is an integration case, so the limit set for unit cases
        // does not apply to it. 10000000000000 ms is 10^19 ns, above the signed 64-bit maximum of
        // about 9.2 * 10^18; 18446744073709551615 is too large for that type even as milliseconds.
        // A limit that wrapped to a negative number would fail this quick case.
        env.env["RUNNER_TEST_TIME_INTEGRATION"] = limits;
        const ProcessResult huge =
            run_process(RUNNER_FIXTURE_PATH, {"-Zunstable-options", "--ensure-time", "pass_quiet"}, env);
        EXPECT_EQ(huge.exit_code, 0) << limits << "\n" << huge.out << huge.err;
    }
}

TEST(RunnerRun, LogFileGetsOneLinePerResult) {
    // The process id keeps test programs that run at the same time from writing to one file.
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_runner_log.txt";
    const ProcessResult r = fixture({"--logfile", path, "--test-threads", "1", "pass_quiet", "ignored", "fail_message"});
    EXPECT_EQ(r.exit_code, 101);
    // 44 characters are the warning with its newline (35) and `running 4` (9). Only one newline
    // stands between them, so the report's usual blank line is not there.
    EXPECT_EQ(r.out.substr(0, 44), "warning: `--logfile` is deprecated\nrunning 4");
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    // An ignored case's reason comes before its name, the other way round from the console report.
    EXPECT_EQ(contents.str(), "failed fail_message\nignored ignored_plain\nignored: needs network ignored_reason\nok pass_quiet\n");

    // The same path is used again on purpose: the old results must be gone, so the file is written
    // anew, not appended to. A listing logs one `test NAME` line for each of the five selected
    // cases.
    const ProcessResult listed = fixture({"--logfile", path, "--list", "pass"});
    EXPECT_EQ(listed.exit_code, 0);
    std::ifstream relisted(path);
    std::stringstream lines;
    lines << relisted.rdbuf();
    EXPECT_EQ(lines.str(),
              "test mod_a::inner::unit_pass\ntest pass_prints\ntest pass_quiet\ntest pass_thread_prints\ntest "
              "unknown_kind_pass\n");

    // A log file that cannot be opened ends the run with an error on stderr and the same exit code
    // as failed cases. Code 2 is ENOENT.
    const ProcessResult bad = fixture({"--logfile", "/nonexistent/dir/log.txt", "pass_quiet"});
    EXPECT_EQ(bad.exit_code, 101);
    EXPECT_EQ(bad.err, "error: io error when running tests: IoError { code: 2, message: \"No such file or directory\" }\n");
}

TEST(RunnerList, ListsSelectedCasesByFormat) {
    const ProcessResult pretty = run_process(CLI_PARSE_PATH, {"--list", "stop"});
    EXPECT_EQ(pretty.exit_code, 0);
    EXPECT_EQ(pretty.out,
              "parse_live_stop: test\nparse_live_stop_all: test\nparse_stop_all: test\nparse_stop_id: test\n\n4 "
              "tests, 0 benchmarks\n");
    // The summary's noun follows its number: `1 test`, but `0 benchmarks`.
    EXPECT_EQ(run_process(CLI_PARSE_PATH, {"--list", "--exact", "parse_stop_id"}).out,
              "parse_stop_id: test\n\n1 test, 0 benchmarks\n");
    // With no names above it, the summary comes without the blank line that otherwise parts it
    // from the list.
    EXPECT_EQ(run_process(CLI_PARSE_PATH, {"--list", "nothing"}).out, "0 tests, 0 benchmarks\n");
    EXPECT_EQ(run_process(CLI_PARSE_PATH, {"--list", "-q", "nothing"}).out, "");
    // The terse listing is the names alone, without the blank line and the summary.
    EXPECT_EQ(run_process(CLI_PARSE_PATH, {"--list", "-q", "stop_id"}).out, "parse_stop_id: test\n");
    // A report format has no listing of its own here: `junit` lists just as the default does.
    EXPECT_EQ(run_process(CLI_PARSE_PATH, {"--list", "-Zunstable-options", "--format", "junit", "stop_id"}, bootstrap()).out,
              "parse_stop_id: test\n\n1 test, 0 benchmarks\n");
}

TEST(RunnerColour, EscapesOnlyWhenAsked) {
    // One case for each colour: yellow (33) for ignored, reason included, green (32) for ok, red
    // (31) for FAILED. In the summary only the verdict is coloured, not the full stop or the
    // counts.
    const ProcessResult always = fixture({"--color", "always", "--test-threads", "1", "pass_quiet", "should_panic_no_abort", "ignored_reason"});
    EXPECT_EQ(normalized(always.out),
              "\nrunning 3 tests\ntest ignored_reason ... \x1b[33mignored, needs network\x1b[0m\ntest pass_quiet ... "
              "\x1b[32mok\x1b[0m\ntest should_panic_no_abort - should panic ... \x1b[31mFAILED\x1b[0m\n\nfailures:\n\n"
              "---- should_panic_no_abort stdout ----\nnote: test did not panic as expected at "
              "tests/runner_fixture.cpp:92:5\n\nfailures:\n    should_panic_no_abort\n\ntest result: "
              "\x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; 1 ignored; 0 measured; 15 filtered out; finished in TIME\n\n");
    // `auto` gives plain text here because stdout is not a terminal. The failing case is selected
    // too, so that a red result would show up if colour were on.
    for (const char* mode : {"auto", "never"}) {
        const ProcessResult plain = fixture({"--color", mode, "pass_quiet", "should_panic_no_abort"});
        EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << mode;
    }
}

// All cases of this program pass, so exit code 101 can only come from the failed writes. Running
// and listing are both checked, as their messages differ. Code 28 is ENOSPC.
TEST(RunnerFailures, FailedWritesEndTheRunWithAnError) {
    ProcessOptions full;
    full.stdout_mode = StdoutMode::DevFull;
    const ProcessResult run = run_process(CLI_PARSE_PATH, {}, full);
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, "error: io error when running tests: IoError { code: 28, message: \"No space left on device\" }\n");
    const ProcessResult list = run_process(CLI_PARSE_PATH, {"--list"}, full);
    EXPECT_EQ(list.exit_code, 101);
    EXPECT_EQ(list.err, "error: io error when listing tests: IoError { code: 28, message: \"No space left on device\" }\n");

    ProcessOptions closed;
    closed.stdout_mode = StdoutMode::ClosedPipe;
    const ProcessResult piped = run_process(CLI_PARSE_PATH, {}, closed);
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process.
    // Signal 0 shows that the runner outlived it and met the failure as an ordinary write error,
    // EPIPE (32).
    EXPECT_EQ(piped.signal, 0);
    EXPECT_EQ(piped.exit_code, 101);
    EXPECT_EQ(piped.err, "error: io error when running tests: IoError { code: 32, message: \"Broken pipe\" }\n");
}

TEST(RunnerFailures, AMalformedThreadCountAbortsBeforeAnyReport) {
    ProcessOptions env;
    // `0` parses as a number but is not positive, so it is refused like any other malformed count.
    // The abort is raised on the thread `main`, outside any case, so its message goes to stderr.
    env.env["RUNNER_TEST_THREADS"] = "0";
    const ProcessResult r = run_process(CLI_PARSE_PATH, {}, env);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(normalized(r.err),
              "\nthread 'main' (TID) panicked at src/runner/execution/execution.cpp:LINE:COL:\nRUNNER_TEST_THREADS is `0`, should be "
              "a positive integer.\nnote: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n");
    // Listing never reads it.
    EXPECT_EQ(run_process(CLI_PARSE_PATH, {"--list", "stop_id"}, env).exit_code, 0);
}

}  // namespace
