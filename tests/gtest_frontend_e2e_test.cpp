// The GoogleTest front-end end to end, over the example suite built into
// gtest_example_fixture: GoogleTest's listing, the failures as the golden
// report shows them at any worker count and in one process, both death test
// styles, and every --gtest_* flag and GTEST_* setting.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/gtest_console.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"

namespace {

namespace fs = std::filesystem;

// A failed run of a GoogleTest program ends with GoogleTest's status.
constexpr int kFailed = 1;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;

ProcessResult run_suite(const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(120));
    // One test at a time, for reports in a known order, unless a test asks.
    options.env["RUNNER_TEST_THREADS"] = "1";
    for (const auto& [name, value] : env) options.env[name] = value;
    for (const char* flag : {"GTEST_FILTER", "GTEST_ALSO_RUN_DISABLED_TESTS", "GTEST_REPEAT", "GTEST_SHUFFLE",
                             "GTEST_BRIEF", "GTEST_OUTPUT", "GTEST_COLOR", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"})
        if (!env.contains(flag)) options.env[flag] = std::nullopt;
    std::vector<std::string> all = {"-Zunstable-options"};
    all.insert(all.end(), args.begin(), args.end());
    return run_process(GTEST_EXAMPLE_FIXTURE_PATH, all, options);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The example's source paths as the golden report writes them, and its times masked.
std::string as_golden(const std::string& out) {
    static const std::regex example(R"(([^\s:']*/)?examples/gtest)");
    return std::regex_replace(testing_support::masked_times(out), example, "EXAMPLE");
}

// "Suite.Name outcome" for each test the console shows, sorted; each
// test's block must be whole.
std::vector<std::string> outcomes(const std::string& console) {
    const testing_support::ConsoleReading reading = testing_support::read_gtest_console(console);
    EXPECT_EQ(reading.errors, std::vector<std::string>()) << console;
    return testing_support::console_outcomes(console);
}

const std::string kFailsGolden = read_file(PROJECT_SOURCE_DIR "/examples/gtest/fails.golden");

TEST(GTestFrontEnd, ListsAsGoogleTestDoes) {
    const ProcessResult listed = run_suite({"--gtest_list_tests", "--gtest_filter=*Parity*:Cart.*:Container/1.*-*Square*"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out,
              "Running main() from gtest_main.cc\nCart.\n  StartsWithWhatSetUpAdded\n  MembersAreReachedUnqualified\n"
              "Container/1.  # TypeParam = double\n  StartsEmpty\n  GrowsByOne\n"
              "Small/Parity.\n  TwiceIsEven/0  # GetParam() = 1\n  TwiceIsEven/1  # GetParam() = 2\n"
              "  TwiceIsEven/2  # GetParam() = 3\n"
              "Ranged/Parity.\n  TwiceIsEven/0  # GetParam() = 10\n  TwiceIsEven/1  # GetParam() = 15\n"
              "Listed/Parity.\n  TwiceIsEven/n7  # GetParam() = 7\n  TwiceIsEven/n8  # GetParam() = 8\n"
              "Printed/Parity.\n  TwiceIsEven/4  # GetParam() = 4\n");
    // Death-test suites first; disabled tests listed; '?' matches one character.
    const ProcessResult some = run_suite({"--gtest_list_tests", "--gtest_filter=Skips.*:*Death*:Ledger.?pens*"});
    EXPECT_EQ(some.out,
              "Running main() from gtest_main.cc\nExitDeathTest.\n  EndingsAndTheirOutput\nLedger.\n  OpensOnceForTheSuite\n"
              "Skips.\n  SkippedAtRunTime\n  DISABLED_TestsAreNotRun\nFails.\n  DeathTestThatDoesNotDie\n");
}

TEST(GTestFrontEnd, FailuresReportWholeAtAnyWorkerCountAndInOneProcess) {
    const ProcessResult serial = run_suite({"--gtest_filter=Fails.*"});
    EXPECT_EQ(serial.exit_code, kFailed);
    EXPECT_EQ(as_golden(serial.out), kFailsGolden);
    const ProcessResult in_process = run_suite({"--gtest_filter=Fails.*", "--force-run-in-process"});
    EXPECT_EQ(as_golden(in_process.out), kFailsGolden);

    const std::vector<std::string> expected = outcomes(run_suite({}).out);
    // 60 tests, but a suite whose every test is disabled shows none, as on GoogleTest.
    EXPECT_EQ(expected.size(), 59u);
    // Every test once, each block whole, whatever ran beside it.
    for (const char* workers : {"2", "8"}) {
        for (const bool one_process : {false, true}) {
            std::vector<std::string> args = {"--test-threads", workers};
            if (one_process) args.emplace_back("--force-run-in-process");
            const ProcessResult run = run_suite(args);
            EXPECT_EQ(run.exit_code, kFailed);
            EXPECT_EQ(outcomes(run.out), expected) << "W=" << workers << (one_process ? " in one process" : "");
        }
    }
}

// The runner's own console stays a flag away, and reads as it always has
// (after the ready-made main's first line).
TEST(GTestFrontEnd, TheRunnersOwnConsoleIsAFlagAway) {
    const ProcessResult pretty = run_suite({"--gtest_filter=Fails.*", "--format", "pretty"});
    EXPECT_EQ(pretty.exit_code, kFailed);
    std::string out = pretty.out;
    ASSERT_TRUE(out.starts_with("Running main() from gtest_main.cc\n")) << out;
    out.erase(0, out.find('\n') + 1);
    static const std::regex example(R"(([^\s:']*/)?examples/gtest)");
    EXPECT_EQ(std::regex_replace(testing_support::normalized(out), example, "EXAMPLE"),
              read_file(PROJECT_SOURCE_DIR "/tests/gtest_fails_pretty.golden"));
}

TEST(GTestFrontEnd, DeathTestsInBothStyles) {
    for (const char* style : {"fast", "threadsafe"}) {
        SCOPED_TRACE(style);
        const std::string flag = std::string("--gtest_death_test_style=") + style;
        const ProcessResult passing = run_suite({flag, "--gtest_filter=ExitDeathTest.*"});
        EXPECT_EQ(passing.exit_code, 0) << passing.out << passing.err;
        const ProcessResult failing = run_suite({flag, "--gtest_filter=Fails.DeathTestThatDoesNotDie"});
        EXPECT_NE(failing.out.find("    Result: failed to die.\n Error msg:\n[  DEATH   ] still here\n[  DEATH   ] \n"),
                  std::string::npos)
            << failing.out;
    }
}

TEST(GTestFrontEnd, FlagsAndTheirEnvironmentForms) {
    // Disabled tests run when asked (and fail here, on purpose).
    const ProcessResult disabled = run_suite({"--gtest_filter=*DISABLED*", "--gtest_also_run_disabled_tests"});
    EXPECT_EQ(outcomes(disabled.out),
              (std::vector<std::string>{"DISABLED_Suites.AreNotRun failed", "Skips.DISABLED_TestsAreNotRun failed"}));
    const ProcessResult by_environment =
        run_suite({}, {{"GTEST_FILTER", "*DISABLED*"}, {"GTEST_ALSO_RUN_DISABLED_TESTS", "1"}});
    EXPECT_EQ(outcomes(by_environment.out), outcomes(disabled.out));
    // The command line wins over the environment.
    EXPECT_EQ(outcomes(run_suite({"--gtest_filter=Cart.*"}, {{"GTEST_FILTER", "Fails.*"}}).out),
              (std::vector<std::string>{"Cart.MembersAreReachedUnqualified ok", "Cart.StartsWithWhatSetUpAdded ok"}));

    // Repeat: the selection that many times, GoogleTest's report each; a
    // negative count repeats until a repetition fails.
    const ProcessResult repeated = run_suite({"--gtest_filter=Cart.*", "--gtest_repeat=3"});
    EXPECT_EQ(repeated.exit_code, 0);
    const auto cart_run = [](int iteration) {
        return "\nRepeating all tests (iteration " + std::to_string(iteration) +
               ") . . .\n\nNote: Google Test filter = Cart.*\n"
               "[==========] Running 2 tests from 1 test suite.\n"
               "[----------] Global test environment set-up.\n"
               "[----------] 2 tests from Cart\n"
               "[ RUN      ] Cart.StartsWithWhatSetUpAdded\n[       OK ] Cart.StartsWithWhatSetUpAdded (T ms)\n"
               "[ RUN      ] Cart.MembersAreReachedUnqualified\n[       OK ] Cart.MembersAreReachedUnqualified (T ms)\n"
               "[----------] 2 tests from Cart (T ms total)\n\n"
               "[----------] Global test environment tear-down\n"
               "[==========] 2 tests from 1 test suite ran. (T ms total)\n"
               "[  PASSED  ] 2 tests.\n";
    };
    EXPECT_EQ(testing_support::masked_times(repeated.out),
              "Running main() from gtest_main.cc\n" + cart_run(1) + cart_run(2) + cart_run(3));
    const ProcessResult until = run_suite({"--gtest_filter=Fails.ExplicitFailure", "--gtest_repeat=-1"});
    EXPECT_EQ(until.exit_code, kFailed);
    EXPECT_NE(until.out.find("Repeating all tests (iteration 1)"), std::string::npos) << until.out;
    EXPECT_EQ(until.out.find("Repeating all tests (iteration 2)"), std::string::npos) << until.out;

    // Shuffle: one seed, one order.
    const auto order = [](const std::string& seed) {
        return testing_support::started_order(
            run_suite({"--gtest_filter=*Parity*", "--gtest_shuffle", "--gtest_random_seed=" + seed}).out);
    };
    EXPECT_EQ(order("7"), order("7"));
    EXPECT_NE(order("7"), testing_support::started_order(run_suite({"--gtest_filter=*Parity*"}).out));

    // Fail-fast stops at the first failure; brief shows failures and the summary.
    const ProcessResult fast = run_suite({"--gtest_filter=Fails.*", "--gtest_fail_fast"});
    EXPECT_EQ(fast.exit_code, kFailed);
    EXPECT_EQ(outcomes(fast.out).size(), 1u) << fast.out;
    const ProcessResult brief = run_suite({"--gtest_filter=Cart.*:Fails.ExplicitFailure", "--gtest_brief=1"});
    EXPECT_EQ(as_golden(brief.out),
              "Running main() from gtest_main.cc\nEXAMPLE/suite.cpp:272: Failure\nFailed\nby hand\n"
              "[  FAILED  ] Fails.ExplicitFailure (T ms)\n"
              "[==========] 3 tests from 2 test suites ran. (T ms total)\n[  PASSED  ] 2 tests.\n");
    const ProcessResult colour = run_suite({"--gtest_filter=Cart.Starts*", "--gtest_color=yes"});
    EXPECT_NE(colour.out.find("\x1b[0;32m[       OK ] \x1b[mCart.StartsWithWhatSetUpAdded ("), std::string::npos)
        << colour.out;
    const ProcessResult untimed = run_suite({"--gtest_filter=Cart.Starts*", "--gtest_print_time=0"});
    EXPECT_NE(untimed.out.find("\n[       OK ] Cart.StartsWithWhatSetUpAdded\n"), std::string::npos) << untimed.out;
    EXPECT_EQ(untimed.out.find(" ms"), std::string::npos) << untimed.out;

    // Shards split the selection, as GoogleTest's environment says.
    std::set<std::string> union_of_shards;
    for (const char* index : {"0", "1"}) {
        for (const std::string& line :
             outcomes(run_suite({"--gtest_filter=*Parity*"}, {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", index}}).out))
            EXPECT_TRUE(union_of_shards.insert(line).second) << line;
    }
    const std::vector<std::string> all = outcomes(run_suite({"--gtest_filter=*Parity*"}).out);
    EXPECT_EQ(std::vector<std::string>(union_of_shards.begin(), union_of_shards.end()), all);
}

TEST(GTestFrontEnd, ReportFilesAndSkips) {
    const fs::path dir = fs::path(testing::TempDir()) / ("gtest_front_end_reports." + std::to_string(::getpid()));
    fs::remove_all(dir);
    // A directory of the path that does not exist yet is made.
    const ProcessResult xml = run_suite(
        {"--gtest_filter=Cart.*:Fails.ExplicitFailure", "--gtest_output=xml:" + (dir / "new").string() + "/"});
    EXPECT_EQ(xml.exit_code, kFailed);
    const std::string document = read_file((dir / "new" / "gtest_example_fixture.xml").string());
    EXPECT_NE(document.find("<testcase name=\"ExplicitFailure\" file=\""), std::string::npos) << document;
    EXPECT_NE(document.find("<failure message=\""), std::string::npos) << document;
    EXPECT_NE(document.find("<testsuites tests=\"3\" failures=\"1\""), std::string::npos) << document;

    const ProcessResult json = run_suite({"--gtest_filter=Cart.*", "--gtest_output=json:" + (dir / "run.json").string()});
    EXPECT_EQ(json.exit_code, 0);
    const std::string stream = read_file((dir / "run.json").string());
    EXPECT_NE(stream.find("\"name\": \"StartsWithWhatSetUpAdded\",\n"), std::string::npos) << stream;
    fs::remove_all(dir);

    // A run whose every test skipped shows it as GoogleTest does, for test drivers.
    const ProcessResult skipped = run_suite({"--gtest_filter=Skips.SkippedAtRunTime"});
    EXPECT_EQ(skipped.exit_code, 0);
    EXPECT_NE(skipped.out.find("[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] Skips.SkippedAtRunTime\n"),
              std::string::npos)
        << skipped.out;
    EXPECT_EQ(skipped.err, "");
}

// A test that crashes or ends the process fails alone, at any worker count;
// the run goes on.
TEST(GTestFrontEnd, CrashesAndExitsAreTheirTestsFailures) {
    for (const char* workers : {"1", "2", "8"}) {
        SCOPED_TRACE(workers);
        ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
        const ProcessResult run =
            run_process(GTEST_MISBEHAVING_FIXTURE_PATH, {"--gtest_filter=Ends.*", "--test-threads", workers}, options);
        EXPECT_EQ(run.exit_code, kFailed);
        EXPECT_EQ(outcomes(run.out), (std::vector<std::string>{"Ends.CallsExit failed", "Ends.Crashes failed",
                                                               "Ends.InnocentAfterThem ok"}))
            << run.out;
        // Said in the block of the test it concerns, in a test report's words.
        EXPECT_EQ(testing_support::read_gtest_console(run.out).tests["Ends.CallsExit"].output,
                  "unknown file: Failure\nThe test ended the process with exit(0).\n")
            << run.out;
    }
}

// A failure no running test answers for (a thread that outlived its test,
// an environment's TearDown) blames no innocent test and fails the run.
TEST(GTestFrontEnd, StrayFailuresFailTheRun) {
    for (const bool one_process : {false, true}) {
        SCOPED_TRACE(one_process ? "in one process" : "supervised");
        ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
        // One worker runs both tests: the late thread fails beside the innocent.
        options.env["RUNNER_TEST_THREADS"] = "1";
        std::vector<std::string> args = {"-Zunstable-options", "--gtest_filter=Stray.*"};
        if (one_process) args.emplace_back("--force-run-in-process");
        const ProcessResult run = run_process(GTEST_MISBEHAVING_FIXTURE_PATH, args, options);
        EXPECT_EQ(run.exit_code, kFailed) << run.out << run.err;
        EXPECT_EQ(outcomes(run.out), (std::vector<std::string>{"Stray.InnocentWhileTheThreadFails ok",
                                                               "Stray.LeavesAThreadThatFailsLater ok"}));
        const std::string error = "2 assertions failed where no test was running (the first at "
                                  "tests/gtest_misbehaving_fixture.cpp:20); the run fails";
        EXPECT_NE((run.out + run.err).find(error), std::string::npos) << run.out << run.err;
        EXPECT_NE(run.err.find("from a thread whose test is over\n(this failure happened outside any running test)"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 2 tests.\n[  FAILED  ] 0 tests, listed below:\n\n 0 FAILED TESTS\n"),
                  std::string::npos)
            << run.out;
    }
}

// An assertion that fails where no test runs fails the run, with its
// file:line, wherever it is: a static initializer, main before and after
// RUN_ALL_TESTS, a thread main started, a test's callback thread that fails
// once the test (its worker's last) is over; with an empty selection too.
// GoogleTest fails each of these but the two after its run has ended
// (main after RUN_ALL_TESTS, and the thread when no test holds the run
// open), which the front-end fails as well.
TEST(GTestFrontEnd, AFailureOutsideAnyTestFailsTheRunWherever) {
    const struct {
        std::string fails;
        std::vector<std::string> flags;
        std::string said;  // what the failing assertion says, to find its line
        bool on_gtest;
    } kCases[] = {
        {"", {}, "", false},
        {"static", {}, "in a static initializer", true},
        {"before", {}, "in main before RUN_ALL_TESTS", true},
        {"after", {}, "in main after RUN_ALL_TESTS", false},
        {"thread", {}, "from a thread main started", true},
        {"callback", {}, "from a callback after its test", true},
        {"static", {"--gtest_filter=None"}, "in a static initializer", true},
        {"before", {"--gtest_filter=None"}, "in main before RUN_ALL_TESTS", true},
        {"thread", {"--gtest_filter=None"}, "from a thread main started", false},
        {"static", {"shard"}, "in a static initializer", true},
    };
    const std::string source = read_file(PROJECT_SOURCE_DIR "/tests/gtest_outside_fixture.cpp");
    const auto line_of = [&](const std::string& said) {
        const std::size_t at = source.find("<< \"" + said + "\"");
        return std::to_string(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
    };
    for (auto c : kCases) {
        ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
        options.env["OUTSIDE_FAILS"] = c.fails;
        if (!c.flags.empty() && c.flags.front() == "shard") {
            // An empty shard: the last of nine, with two tests.
            options.env["GTEST_TOTAL_SHARDS"] = "9";
            options.env["GTEST_SHARD_INDEX"] = "8";
            c.flags.clear();
        }
        const ProcessResult gtest = run_process(GTEST_OUTSIDE_FIXTURE_ON_GTEST_PATH, c.flags, options);
        EXPECT_EQ(gtest.exit_code, c.on_gtest ? 1 : 0) << c.fails << "\n" << gtest.out << gtest.err;
        for (const char* isolation : {"thread", "process"}) {
            for (const char* workers : {"1", "2", "8"}) {
                SCOPED_TRACE(c.fails + " " + (c.flags.empty() ? "" : c.flags.front()) +
                             (options.env.contains("GTEST_SHARD_INDEX") ? " (empty shard)" : "") + " on " + isolation +
                             " at W=" + workers);
                options.env["RUNNER_ISOLATION"] = isolation;
                options.env["RUNNER_TEST_THREADS"] = workers;
                const ProcessResult run = run_process(GTEST_OUTSIDE_FIXTURE_PATH, c.flags, options);
                EXPECT_FALSE(run.timed_out);
                if (c.fails.empty()) {
                    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
                    continue;
                }
                EXPECT_EQ(run.exit_code, kFailed) << run.out << run.err;
                const std::string site = "tests/gtest_outside_fixture.cpp:" + line_of(c.said);
                EXPECT_NE(run.err.find(site + ": Failure\n"), std::string::npos) << run.err;
                EXPECT_NE((run.out + run.err).find("1 assertion failed where no test was running (the first at " + site +
                                                   "); the run fails"),
                          std::string::npos)
                    << run.out << run.err;
            }
        }
    }
    // Listing works whatever failed before main.
    ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
    options.env["OUTSIDE_FAILS"] = "static";
    const ProcessResult listed = run_process(GTEST_OUTSIDE_FIXTURE_PATH, {"--gtest_list_tests"}, options);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "Outside.\n  LeavesACallbackThread\n  Waits\nHangs.\n  InADeathTest\nSlowSetUp.\n  First\n  Second\n"
              "  Third\n  Fourth\n");
}

// CaptureStdout/CaptureStderr and dup2 read what the code prints, as on
// GoogleTest, in every mode and at several worker counts.
TEST(GTestFrontEnd, TestsReadWhatTheCodePrints) {
    ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
    const ProcessResult gtest = run_process(GTEST_CAPTURE_FIXTURE_ON_GTEST_PATH, {}, options);
    EXPECT_EQ(gtest.exit_code, 0) << gtest.out;
    for (const char* isolation : {"thread", "process"}) {
        for (const char* workers : {"1", "2", "8"}) {
            for (const bool one_process : {false, true}) {
                SCOPED_TRACE(std::string(isolation) + " at W=" + workers + (one_process ? ", in one process" : ""));
                options.env["RUNNER_ISOLATION"] = isolation;
                std::vector<std::string> args = {"-Zunstable-options", "--test-threads", workers};
                if (one_process) args.emplace_back("--force-run-in-process");
                const ProcessResult run = run_process(GTEST_CAPTURE_FIXTURE_PATH, args, options);
                EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
                EXPECT_NE(run.out.find("[  PASSED  ] 5 tests.\n"), std::string::npos) << run.out;
            }
        }
    }
}

// RUNNER_TEST_TIMEOUT charges a test for its own time only: a suite's
// set-up that takes longer than the limit (in every worker that runs one of
// its tests) fails none of them. A set-up or tear-down that never ends is
// stopped at ten times the limit, and the report names it.
TEST(GTestFrontEnd, ATimeLimitChargesATestForItsOwnTimeOnly) {
    const auto run_suite_of = [](const std::map<std::string, std::string>& env, const char* isolation,
                                 const char* workers, std::vector<std::string> args = {}) {
        ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(90));
        for (const auto& [name, value] : env) options.env[name] = value;
        options.env["RUNNER_ISOLATION"] = isolation;
        options.env["RUNNER_TEST_THREADS"] = workers;
        args.insert(args.begin(), "--gtest_filter=SlowSetUp.*");
        return run_process(GTEST_OUTSIDE_FIXTURE_PATH, args, options);
    };
    for (const char* isolation : {"thread", "process"}) {
        for (const char* workers : {"1", "2"}) {
            SCOPED_TRACE(std::string(isolation) + " at W=" + workers);
            const ProcessResult run =
                run_suite_of({{"SLOW_SET_UP", "3"}, {"RUNNER_TEST_TIMEOUT", "2"}}, isolation, workers);
            EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("[  PASSED  ] 4 tests.\n"), std::string::npos) << run.out;
        }
    }
    const std::string stopped = " ran for over 10 seconds (10 times the time limit, which does not charge the case "
                                "for it) and was stopped with 'SlowSetUp.";
    {
        SCOPED_TRACE("a set-up that never ends");
        const ProcessResult run =
            run_suite_of({{"SLOW_SET_UP", "forever"}, {"RUNNER_TEST_TIMEOUT", "1"}}, "process", "4");
        EXPECT_EQ(run.exit_code, kFailed);
        EXPECT_NE(run.out.find("[  PASSED  ] 0 tests.\n[  FAILED  ] 4 tests, listed below:\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.err.find("note: SetUpTestSuite() of SlowSetUp" + stopped), std::string::npos) << run.err;
    }
    // The suite's tests run together in one worker, its tear-down in the
    // last of them.
    for (const char* isolation : {"thread", "process"}) {
        SCOPED_TRACE(std::string("a tear-down that never ends, in the last test, on ") + isolation);
        const ProcessResult run = run_suite_of({{"HUNG_TEAR_DOWN", "1"}, {"RUNNER_TEST_TIMEOUT", "1"}}, isolation,
                                               isolation == std::string("thread") ? "1" : "4");
        EXPECT_EQ(run.exit_code, kFailed);
        EXPECT_EQ(testing_support::read_gtest_console(run.out).tests["SlowSetUp.Fourth"].outcome, "failed") << run.out;
        EXPECT_NE(run.err.find("note: TearDownTestSuite() of SlowSetUp" + stopped + "Fourth'\n"), std::string::npos)
            << run.err;
    }
    {
        SCOPED_TRACE("a tear-down that never ends, after the last test");
        // A test the runner's own option leaves out: the tear-down waits
        // for it, and runs after the last test.
        const ProcessResult run =
            run_suite_of({{"SLOW_SET_UP", "1"}, {"HUNG_TEAR_DOWN", "1"}, {"RUNNER_TEST_TIMEOUT", "1"}}, "process", "4",
                         {"--skip", "SlowSetUp.Fourth"});
        EXPECT_EQ(run.exit_code, kFailed);
        EXPECT_NE(run.out.find("[  PASSED  ] 3 tests.\n[  FAILED  ] 0 tests, listed below:\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\nTearDownTestSuite() of SlowSetUp ran for over 10 seconds (10 times the time "
                               "limit) after the last case and was stopped; the run fails\n"),
                  std::string::npos)
            << run.out;
    }
}

// A death test whose statement never ends is failed at RUNNER_TEST_TIMEOUT,
// and its child ends with it, in both styles, on threads, in processes and
// in one process.
TEST(GTestFrontEnd, ADeathTestStoppedAtItsTimeLimitLeavesNoProcessBehind) {
    const std::string pid_file = ::testing::TempDir() + std::to_string(::getpid()) + "_hang.pid";
    for (const char* style : {"fast", "threadsafe"}) {
        for (const char* isolation : {"thread", "process", "one process"}) {
            SCOPED_TRACE(std::string(style) + " on " + isolation);
            const bool one_process = std::string(isolation) == "one process";
            std::filesystem::remove(pid_file);
            ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
            options.env["HANG_PID_FILE"] = pid_file;
            options.env["RUNNER_TEST_TIMEOUT"] = "1";
            options.env["RUNNER_ISOLATION"] = one_process ? "thread" : isolation;
            std::vector<std::string> args = {"--gtest_filter=Hangs.*", std::string("--gtest_death_test_style=") + style};
            if (one_process) args.insert(args.end(), {"-Zunstable-options", "--force-run-in-process"});
            const ProcessResult run = run_process(GTEST_OUTSIDE_FIXTURE_PATH, args, options);
            EXPECT_EQ(run.exit_code, kFailed) << run.out << run.err;
            EXPECT_NE(run.out.find("The test ran past its time limit and was stopped (RUNNER_TEST_TIMEOUT sets it).\n"
                                   "[  FAILED  ] Hangs.InADeathTest ("),
                      std::string::npos)
                << run.out;
            const std::string pid = read_file(pid_file);
            ASSERT_FALSE(pid.empty());
            // Ended (a zombie until its new parent reaps it, or gone), within a
            // moment of the run's end.
            const auto state = [&] {
                const std::string stat = read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
                const std::size_t name_end = stat.rfind(')');
                return name_end == std::string::npos || name_end + 2 >= stat.size() ? 'X' : stat[name_end + 2];
            };
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (state() != 'X' && state() != 'Z' && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(state() == 'X' || state() == 'Z') << "state " << state();
        }
    }
}

// By default each test runs in a worker process, one per processor, with a
// directory of its own as TempDir(): tests that take one fixed path there
// pass beside each other, on threads too.
TEST(GTestFrontEnd, ByDefaultTestsRunInWorkerProcessesEachWithItsOwnTempDir) {
    const std::vector<std::string> expected = outcomes(run_suite({}).out);
    const ProcessResult by_default = run_suite({}, {{"RUNNER_TEST_THREADS", std::nullopt}});
    EXPECT_EQ(by_default.exit_code, kFailed);
    EXPECT_EQ(outcomes(by_default.out), expected);
    for (const char* isolation : {"process", "thread"}) {
        ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
        options.env["RUNNER_ISOLATION"] = isolation;
        const ProcessResult run = run_process(GTEST_MISBEHAVING_FIXTURE_PATH,
                                              {"--gtest_filter=TempDirs.*", "--test-threads", "2"}, options);
        // The fixture's environment fails its TearDown, on purpose.
        EXPECT_EQ(run.exit_code, kFailed) << isolation << "\n" << run.out << run.err;
        EXPECT_EQ(outcomes(run.out), (std::vector<std::string>{"TempDirs.First ok", "TempDirs.Second ok"})) << isolation;
    }
}

TEST(GTestFrontEnd, MalformedFlagsEndTheRunWithAnError) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } kCases[] = {
        {{"--gtest_repeat=twice"}, "error: the flag `--gtest_repeat=twice` needs a whole number (--help lists the flags)\n"},
        {{"--gtest_repeat=0"},
         "error: --gtest_repeat is 0: the runner repeats a selection a whole number of times, 1 or more (or, given a "
         "negative number, until a repetition fails)\n"},
        {{"--gtest_output=yaml"}, "error: --gtest_output is `yaml`: it takes xml[:PATH] or json[:PATH]\n"},
        {{"--gtest_color=maybe"}, "error: --gtest_color is `maybe`: it takes yes, no or auto\n"},
        {{"--gtest_output=xml:/dev/null/dir/out.xml"},
         "error: cannot create --gtest_output \"/dev/null/dir/out.xml\": IoError { code: 20, message: \"Not a "
         "directory\" }\n"},
    };
    for (const auto& c : kCases) {
        const ProcessResult run = run_suite(c.args);
        EXPECT_EQ(run.exit_code, kFailed) << c.args.front();
        EXPECT_EQ(run.err, c.error) << c.args.front();
        EXPECT_EQ(run.out, "Running main() from gtest_main.cc\n") << c.args.front();
    }
}

// --help, --gtest_help and a --gtest_ flag the program does not know print
// the help (GoogleTest's flags, then the runner's options and settings) and
// run no test, with status 0, as GoogleTest answers them.
TEST(GTestFrontEnd, HelpListsTheFlagsTheOptionsAndTheSettings) {
    const std::string help = run_suite({"--help"}).out;
    for (const char* expected : {"--gtest_filter=", "--gtest_output=(xml|json)", "--gtest_brief=1", "--test-threads N",
                                 "RUNNER_TEST_TIMEOUT", "RUNNER_ISOLATION", "has been running for over 60 seconds"})
        EXPECT_NE(help.find(expected), std::string::npos) << expected;
    for (const char* internal : {"run_case_entry", "ShouldPanic", "--bench"})
        EXPECT_EQ(help.find(internal), std::string::npos) << internal;
    for (const char* asked : {"--gtest_help", "-h", "--gtest_bogus"}) {
        const ProcessResult run = run_suite({asked, "--gtest_filter=Fails.*"});
        EXPECT_EQ(run.exit_code, 0) << asked;
        EXPECT_EQ(run.out, help) << asked;
    }
    EXPECT_EQ(run_suite({"--gtest_bogus"}).err, "unknown flag `--gtest_bogus`: the flags are listed below\n");
    // Every flag and setting the help names is documented.
    const std::string readme = read_file(PROJECT_SOURCE_DIR "/README.md") +
                               read_file(PROJECT_SOURCE_DIR "/docs/gtest.md") +
                               read_file(PROJECT_SOURCE_DIR "/docs/runner.md");
    static const std::regex named(R"((--gtest_[a-z_]+|RUNNER_[A-Z_]+|--[a-z][a-z-]+))");
    for (std::sregex_iterator it(help.begin(), help.end(), named), end; it != end; ++it)
        EXPECT_NE(readme.find(it->str()), std::string::npos) << it->str() << " is not documented";
}

}  // namespace
