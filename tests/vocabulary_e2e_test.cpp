// Skips at run time and checks with messages, end to end: whole reports in
// every format, with cases run in the worker process and in one process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/normalize.hpp"
#include "helpers/process.hpp"

namespace {

using testing_support::normalized;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;

ProcessResult run_fixture(std::vector<std::string> args) {
    ProcessOptions options;
    options.env["RUNNER_BOOTSTRAP"] = "1";
    options.env["RUNNER_TEST_THREADS"] = "1";
    options.env["RUNNER_TEST_NOCAPTURE"] = std::nullopt;
    args.insert(args.begin(), "-Zunstable-options");
    return run_process(VOCABULARY_FIXTURE_PATH, args, options);
}

const std::string kFailures =
    "\nfailures:\n\n"
    "---- check_with_message stdout ----\n\n"
    "thread 'check_with_message' (TID) panicked at tests/vocabulary_fixture.cpp:LINE:COL:\n"
    "assertion `left < right` failed\n  left: 5\n right: 2.5\nfive is not below 2.5\n"
    "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n\n"
    "---- throws_other_type stdout ----\n\n"
    "thread 'throws_other_type' (TID) panicked at tests/vocabulary_fixture.cpp:LINE:COL:\n"
    "assertion `throws std::invalid_argument` failed\n  thrown: std::out_of_range\n  what(): \"index 9\"\n\n\n"
    "failures:\n    check_with_message\n    throws_other_type\n\n"
    "test result: FAILED. 1 passed; 2 failed; 4 ignored; 0 measured; 0 filtered out; finished in TIME\n\n";

const std::string kPretty =
    "\nrunning 7 tests\n"
    "test check_with_message ... FAILED\n"
    "test passes ... ok\n"
    "test skip_in_should_panic - should panic ... ignored, not here\n"
    "test skip_plain ... ignored\n"
    "test skip_through_catch ... ignored, through a catch\n"
    "test skip_with_reason ... ignored, no device attached\n"
    "test throws_other_type ... FAILED\n" +
    kFailures;

const std::string kTerse =
    "\nrunning 7 tests\ncheck_with_message --- FAILED\n.iiii 6/7\nthrows_other_type --- FAILED\n" + kFailures;

const std::string kJson =
    R"({ "type": "suite", "event": "started", "test_count": 7 })" "\n"
    R"({ "type": "test", "event": "started", "name": "check_with_message" })" "\n"
    R"({ "type": "test", "name": "check_with_message", "event": "failed", "stdout": "\nthread 'check_with_message' (TID) panicked at tests/vocabulary_fixture.cpp:LINE:COL:\nassertion `left < right` failed\n  left: 5\n right: 2.5\nfive is not below 2.5\nnote: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n" })" "\n"
    R"({ "type": "test", "event": "started", "name": "passes" })" "\n"
    R"({ "type": "test", "name": "passes", "event": "ok" })" "\n"
    R"({ "type": "test", "event": "started", "name": "skip_in_should_panic" })" "\n"
    R"({ "type": "test", "name": "skip_in_should_panic", "event": "ignored", "message": "not here" })" "\n"
    R"({ "type": "test", "event": "started", "name": "skip_plain" })" "\n"
    R"({ "type": "test", "name": "skip_plain", "event": "ignored" })" "\n"
    R"({ "type": "test", "event": "started", "name": "skip_through_catch" })" "\n"
    R"({ "type": "test", "name": "skip_through_catch", "event": "ignored", "message": "through a catch" })" "\n"
    R"({ "type": "test", "event": "started", "name": "skip_with_reason" })" "\n"
    R"({ "type": "test", "name": "skip_with_reason", "event": "ignored", "message": "no device attached" })" "\n"
    R"({ "type": "test", "event": "started", "name": "throws_other_type" })" "\n"
    R"({ "type": "test", "name": "throws_other_type", "event": "failed", "stdout": "\nthread 'throws_other_type' (TID) panicked at tests/vocabulary_fixture.cpp:LINE:COL:\nassertion `throws std::invalid_argument` failed\n  thrown: std::out_of_range\n  what(): \"index 9\"\n" })" "\n"
    R"({ "type": "suite", "event": "failed", "passed": 1, "failed": 2, "ignored": 4, "measured": 0, "filtered_out": 0, "exec_time": TIME })" "\n";

TEST(Vocabulary, SkipsAndMessagesInEveryFormat) {
    for (const std::vector<std::string>& where : {std::vector<std::string>{}, {"--force-run-in-process"}}) {
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), where.begin(), where.end());
            return run_fixture(args);
        };
        const ProcessResult pretty = run({});
        EXPECT_EQ(pretty.exit_code, 101);
        EXPECT_EQ(normalized(pretty.out), kPretty);
        EXPECT_EQ(normalized(run({"--format", "terse"}).out), kTerse);
        EXPECT_EQ(normalized(run({"--format", "json"}).out), kJson);
        // Skipped cases are left out of JUnit as ignored ones are.
        const ProcessResult junit = run({"--format", "junit", "skip"});
        EXPECT_EQ(junit.out,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" "
                  "id=\"0\" errors=\"0\" failures=\"0\" tests=\"4\" skipped=\"4\" ><system-out/><system-err/>"
                  "</testsuite></testsuites>\n");
        EXPECT_EQ(junit.exit_code, 0);
        // Only skips: the run succeeds, and a skip's output stays hidden even when output is shown.
        const ProcessResult skips = run({"--show-output", "skip_with_reason", "--exact"});
        EXPECT_EQ(skips.exit_code, 0);
        EXPECT_EQ(normalized(skips.out),
                  "\nrunning 1 test\ntest skip_with_reason ... ignored, no device attached\n\nsuccesses:\n\nsuccesses:\n\n"
                  "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 6 filtered out; finished in TIME\n\n");
        const ProcessResult one = run({"--format", "terse", "--exact", "skip_with_reason"});
        EXPECT_EQ(normalized(one.out),
                  "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 6 filtered out; "
                  "finished in TIME\n\ntest: skip_with_reason, ignore_message: no device attached\n\n");
    }
}

}  // namespace
