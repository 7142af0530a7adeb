// GoogleTest's semantics on the front-end, each against GoogleTest 1.12
// built from the same sources: what suites compile against, the order and
// number of set-ups, environments, TempDir(), threads main started,
// RUN_ALL_TESTS' value and what follows it, and the flags.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/process.hpp"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;

ProcessOptions quiet() {
    ProcessOptions options = testing_support::quiet_environment(std::chrono::seconds(120));
    for (const char* flag : {"GTEST_FILTER", "GTEST_ALSO_RUN_DISABLED_TESTS", "GTEST_REPEAT", "GTEST_SHUFFLE",
                             "GTEST_BRIEF", "GTEST_OUTPUT", "GTEST_COLOR", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX",
                             "GTEST_FAIL_FAST", "GTEST_RANDOM_SEED", "RUNNER_TEST_THREADS", "RUNNER_ISOLATION"})
        options.env[flag] = std::nullopt;
    return options;
}

// The idioms of real suites compile at C++17 and pass on both, in every way
// the front-end runs them; the listings (value texts included) are GoogleTest's.
TEST(GTestSemantics, WhatRealSuitesLeanOnCompilesAndBehavesAsOnGoogleTest) {
    const ProcessOptions options = quiet();
    const ProcessResult reference = run_process(GTEST_IDIOMS_FIXTURE_ON_GTEST_PATH, {}, options);
    ASSERT_EQ(reference.exit_code, 0) << reference.out;
    const ProcessResult listed = run_process(GTEST_IDIOMS_FIXTURE_PATH, {"--gtest_list_tests"}, options);
    std::string listing = run_process(GTEST_IDIOMS_FIXTURE_ON_GTEST_PATH, {"--gtest_list_tests"}, options).out;
    // Without the line GoogleTest's main() prints first.
    if (listing.rfind("Running main() from ", 0) == 0) listing.erase(0, listing.find('\n') + 1);
    EXPECT_EQ(listed.out, listing);
    EXPECT_EQ(listed.exit_code, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--test-threads", "1"}, {"--test-threads", "8"}, {"--no-capture"}}) {
        ProcessOptions run_options = options;
        const ProcessResult run = run_process(GTEST_IDIOMS_FIXTURE_PATH, args, run_options);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    }
    ProcessOptions threads = options;
    threads.env["RUNNER_ISOLATION"] = "thread";
    const ProcessResult on_threads = run_process(GTEST_IDIOMS_FIXTURE_PATH, {"--test-threads", "4"}, threads);
    EXPECT_EQ(on_threads.exit_code, 0) << on_threads.out << on_threads.err;
}

}  // namespace
