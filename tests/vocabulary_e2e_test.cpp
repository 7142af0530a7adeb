// The declaration forms (table rows, fixtures, an expected exception type,
// template functions), skips at run time and checks with messages, end to
// end: whole reports in every format, with cases run in the worker process
// and in one process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"

namespace {

using testing_support::normalized;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;

ProcessResult run_fixture(std::vector<std::string> args) {
    ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
    options.env["RUNNER_TEST_THREADS"] = "1";
    args.insert(args.begin(), "-Zunstable-options");
    return run_process(VOCABULARY_FIXTURE_PATH, args, options);
}

// The whole reports, with thread ids, abort sites and times as placeholders.
const std::string kPretty =
#include "vocabulary_pretty.golden"
    ;
const std::string kTerse =
#include "vocabulary_terse.golden"
    ;
const std::string kJson =
#include "vocabulary_json.golden"
    ;

TEST(Vocabulary, EveryFormReportsWholeInEveryFormat) {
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
                  "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 18 filtered out; finished in TIME\n\n");
        const ProcessResult one = run({"--format", "terse", "--exact", "skip_with_reason"});
        EXPECT_EQ(normalized(one.out),
                  "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 18 filtered out; "
                  "finished in TIME\n\ntest: skip_with_reason, ignore_message: no device attached\n\n");
    }
}

// With RUNNER_SKIP_EXIT_CODE, a run of nothing but skipped cases ends with
// that status; a run with a failure still ends with 101, one with a pass 0.
TEST(Vocabulary, OnlySkippedCasesEndWithTheSkipStatus) {
    const std::pair<std::vector<std::string>, int> runs[] = {
        {{"--exact", "skip_with_reason"}, 77},
        {{"skip_"}, 77},
        {{"--exact", "skip_plain", "passes"}, 0},
        {{"--exact", "skip_plain", "check_with_message"}, 101},
        {{"--exact", "skip_plain", "--force-run-in-process"}, 77},
        {{"--exact", "passes"}, 0},
    };
    for (const auto& [args, status] : runs) {
        ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(60));
        options.env["RUNNER_SKIP_EXIT_CODE"] = "77";
        std::vector<std::string> words = args;
        words.insert(words.begin(), "-Zunstable-options");
        EXPECT_EQ(run_process(VOCABULARY_FIXTURE_PATH, words, options).exit_code, status) << args.back();
    }
    EXPECT_EQ(run_fixture({"--exact", "skip_with_reason"}).exit_code, 0) << "without the setting";
}

// Each row is a case of its own: selected, listed and run by its name.
TEST(Vocabulary, TableRowsAreCasesOfTheirOwn) {
    const ProcessResult listed = run_fixture({"--list", "--format", "terse", "words"});
    EXPECT_EQ(listed.out, "words::empty: test\nwords::miscounted: test\nwords::two: test\n");
    const ProcessResult one = run_fixture({"--exact", "words::two"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(normalized(one.out),
              "\nrunning 1 test\ntest words::two ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
              "18 filtered out; finished in TIME\n\n");
}

// Two rows of one label are two cases of one name: the program says so
// before anything runs.
TEST(Vocabulary, ADuplicateLabelIsADuplicateName) {
    const ProcessResult run = run_process(DUPLICATE_LABEL_FIXTURE_PATH, {});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error: two cases are named \"rows::same\": at tests/duplicate_label_fixture.cpp:15:19 and at "
              "tests/duplicate_label_fixture.cpp:15:19\n");
}

}  // namespace
