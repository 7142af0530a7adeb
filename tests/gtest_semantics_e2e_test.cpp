// GoogleTest's semantics on the front-end, each against GoogleTest 1.12
// built from the same sources: what suites compile against, the order and
// number of set-ups, environments, TempDir(), threads main started,
// RUN_ALL_TESTS' value and what follows it, and the flags.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/gtest_console.hpp"
#include "helpers/process.hpp"
#include "helpers/temporary_directory.hpp"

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
    // Without the line each main() prints first, naming its own file.
    std::string own = listed.out;
    for (std::string* text : {&listing, &own})
        if (text->rfind("Running main() from ", 0) == 0) text->erase(0, text->find('\n') + 1);
    EXPECT_EQ(own, listing);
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

// What a run of the semantics fixture shows of itself: its status and the
// lines main prints after RUN_ALL_TESTS.
struct Ending {
    int status;
    std::string said;
};
Ending ending_of(const ProcessResult& run) {
    std::string said;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("main: ", 0) == 0) said += line + "\n";
    return {run.exit_code, said};
}

ProcessResult run_semantics(const char* program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env) {
    ProcessOptions options = quiet();
    // A temporary directory of the run's own, as a test driver gives each
    // program: GoogleTest's TempDir() is that directory, shared by its tests.
    const testing_support::TemporaryDirectory scratch("gtest_semantics");
    options.env["TEST_TMPDIR"] = scratch.path().string();
    for (const auto& [name, value] : env) options.env[name] = value;
    return run_process(program, args, options);
}

// The ways the front-end runs the tests, each of which must keep
// GoogleTest's semantics.
const std::vector<std::pair<std::string, std::map<std::string, std::string>>> kWays = {
    {"worker processes at the default", {}},
    {"one worker process", {{"RUNNER_TEST_THREADS", "1"}}},
    {"two worker processes", {{"RUNNER_TEST_THREADS", "2"}}},
    {"eight worker processes", {{"RUNNER_TEST_THREADS", "8"}}},
    {"one thread", {{"RUNNER_ISOLATION", "thread"}, {"RUNNER_TEST_THREADS", "1"}}},
};

// Set-up hooks run once per suite around its tests, in declaration order;
// threads main started before RUN_ALL_TESTS are there for the tests;
// the environment is set up in each process before its first test; a
// TempDir() stays for the process's life; RUN_ALL_TESTS returns 0 or 1 and
// main goes on, printing where it would; a second call runs again; a skip
// in the environment's SetUp skips every test and the run passes.
TEST(GTestSemantics, SetUpsEnvironmentsTempDirAndRunAllTestsAsOnGoogleTest) {
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> modes = {
        {"a plain run", {}},
        {"a failing test", {{"SEMANTICS_FAIL", "1"}}},
        {"an environment that skips", {{"SEMANTICS_MODE", "env_skip"}}},
        {"threads main started", {{"SEMANTICS_MODE", "threads"}}},
        {"two runs", {{"SEMANTICS_MODE", "twice"}}},
        {"two runs, failing", {{"SEMANTICS_MODE", "twice"}, {"SEMANTICS_FAIL", "1"}}},
    };
    for (const auto& [mode, mode_env] : modes) {
        const ProcessResult reference = run_semantics(GTEST_SEMANTICS_FIXTURE_ON_GTEST_PATH, {}, mode_env);
        const Ending expected = ending_of(reference);
        ASSERT_FALSE(expected.said.empty()) << mode << "\n" << reference.out;
        for (const auto& [way, way_env] : kWays) {
            SCOPED_TRACE(mode + ", " + way);
            std::map<std::string, std::string> env = mode_env;
            env.insert(way_env.begin(), way_env.end());
            const ProcessResult run = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {}, env);
            const Ending got = ending_of(run);
            EXPECT_EQ(got.status, expected.status) << run.out << run.err;
            EXPECT_EQ(got.said, expected.said) << run.out << run.err;
            // What main prints after its run is on standard output only.
            EXPECT_EQ(run.err.find("main: "), std::string::npos) << run.err;
        }
    }
    // Every test skipped, none run, each saying where and why (GoogleTest
    // 1.12 counts them as passed).
    const ProcessResult skipped = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {}, {{"SEMANTICS_MODE", "env_skip"}});
    EXPECT_NE(skipped.out.find("[  PASSED  ] 0 tests.\n[  SKIPPED ] 19 tests, listed below:\n"), std::string::npos)
        << skipped.out;
    EXPECT_NE(skipped.out.find("[ RUN      ] Plain.A\ntests/gtest_semantics_fixture.cpp:168: Skipped\nthe environment "
                               "skips\n[  SKIPPED ] Plain.A ("),
              std::string::npos)
        << skipped.out;
}

// A worker started anew whose main fails before the run (it takes a lock
// the first process holds) ends the run with what it printed, blaming no
// test; forked workers never run main again.
TEST(GTestSemantics, AWorkerStartedAnewThatFailsBeforeTheRunIsShown) {
    const testing_support::TemporaryDirectory scratch;
    const std::string marker = (scratch.path() / "once").string();
    const ProcessResult anew = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {},
                                             {{"SEMANTICS_MODE", "once"}, {"SEMANTICS_ONCE", marker},
                                              {"RUNNER_WORKER_START", "anew"}, {"RUNNER_TEST_THREADS", "2"}});
    EXPECT_EQ(anew.exit_code, 1) << anew.out << anew.err;
    EXPECT_NE(anew.err.find("error: the program, started anew as a worker, ended before it reached the run (status "
                            "3); the run fails; it wrote:\nmain: this program runs once at a time\n"),
              std::string::npos)
        << anew.err;
    EXPECT_EQ(anew.out.find(" ... FAILED"), std::string::npos) << anew.out;
    std::filesystem::remove(marker);
    const ProcessResult forked = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {},
                                               {{"SEMANTICS_MODE", "once"}, {"SEMANTICS_ONCE", marker},
                                                {"RUNNER_WORKER_START", "fork"}, {"RUNNER_TEST_THREADS", "2"}});
    EXPECT_EQ(forked.exit_code, 0) << forked.out << forked.err;
}

// TempDir() is one directory per worker process: gone after a run where
// every test passed, kept (and named on standard error) where a test failed.
TEST(GTestSemantics, TempDirIsTheWorkersAndGoesWhenEveryTestPassed) {
    const testing_support::TemporaryDirectory root;
    const auto left = [&] {
        std::vector<std::string> found;
        for (const auto& run : std::filesystem::directory_iterator(root.path()))
            for (const auto& entry : std::filesystem::directory_iterator(run.path()))
                found.push_back(entry.path().string());
        return found;
    };
    for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(std::string("W=") + workers);
        std::map<std::string, std::string> env = {{"RUNNER_TMPDIR", root.path().string()},
                                                  {"RUNNER_TEST_THREADS", workers}};
        const ProcessResult passing = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {}, env);
        EXPECT_EQ(passing.exit_code, 0) << passing.out << passing.err;
        EXPECT_TRUE(left().empty());
        env["SEMANTICS_FAIL"] = "1";
        const ProcessResult failing = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {}, env);
        EXPECT_EQ(failing.exit_code, 1);
        const std::vector<std::string> kept = left();
        ASSERT_EQ(kept.size(), 1u) << failing.err;
        EXPECT_NE(failing.err.find("note: the worker's directory is kept, as a test in it failed: " + kept.front() +
                                   "\n"),
                  std::string::npos)
            << failing.err;
        EXPECT_TRUE(std::filesystem::exists(kept.front() + "/scratch_environment"));
        std::filesystem::remove_all(root.path() / std::filesystem::path(kept.front()).parent_path().filename());
    }
}

// Every --gtest_* flag of the README works, from the command line and from
// the environment, with no gate: the same status as GoogleTest's, no error.
TEST(GTestSemantics, EveryFlagWorksUngated) {
    const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> cases = {
        {{"--gtest_shuffle"}, {}},
        {{"--gtest_shuffle", "--gtest_random_seed=7"}, {}},
        {{}, {{"GTEST_SHUFFLE", "1"}, {"GTEST_RANDOM_SEED", "12"}}},
        {{"--gtest_fail_fast"}, {{"SEMANTICS_FAIL", "1"}}},
        {{}, {{"GTEST_FAIL_FAST", "1"}, {"SEMANTICS_FAIL", "1"}}},
        {{"--gtest_repeat=2"}, {}},
        {{"--gtest_repeat=2", "--gtest_shuffle"}, {}},
        {{"--gtest_brief=1"}, {}},
        {{"--gtest_also_run_disabled_tests"}, {}},
        {{"--gtest_filter=Hooked.*:Scratch.*"}, {}},
        {{"--gtest_filter=-Plain.*"}, {}},
        {{"--gtest_color=no", "--gtest_print_time=0"}, {}},
        {{"--gtest_break_on_failure=0", "--gtest_catch_exceptions=1"}, {}},
        {{}, {{"GTEST_BRIEF", "1"}, {"GTEST_COLOR", "yes"}}},
    };
    for (const auto& [args, env] : cases) {
        std::string shown;
        for (const std::string& arg : args) shown += arg + " ";
        for (const auto& [name, value] : env) shown += name + "=" + value + " ";
        SCOPED_TRACE(shown);
        const Ending expected = ending_of(run_semantics(GTEST_SEMANTICS_FIXTURE_ON_GTEST_PATH, args, env));
        const ProcessResult run = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, args, env);
        EXPECT_EQ(ending_of(run).status, expected.status) << run.out << run.err;
        EXPECT_EQ(ending_of(run).said, expected.said) << run.out << run.err;
        EXPECT_EQ(run.err.find("error:"), std::string::npos) << run.err;
    }
    // Fail-fast runs nothing after the first failure, as GoogleTest does.
    const ProcessResult fast = run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {"--gtest_fail_fast", "--gtest_filter=Plain.*"},
                                             {{"SEMANTICS_FAIL", "1"}, {"RUNNER_TEST_THREADS", "1"}});
    EXPECT_NE(fast.out.find("\n[  FAILED  ] Plain.Fails ("), std::string::npos) << fast.out;
    EXPECT_EQ(fast.out.find("[ RUN      ] Plain.D\n"), std::string::npos) << fast.out;
    // A seed replays its order.
    const auto order = testing_support::started_order;
    const std::map<std::string, std::string> one = {{"RUNNER_TEST_THREADS", "1"}};
    EXPECT_EQ(order(run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {"--gtest_shuffle", "--gtest_random_seed=5"}, one).out),
              order(run_semantics(GTEST_SEMANTICS_FIXTURE_PATH, {"--gtest_shuffle", "--gtest_random_seed=5"}, one).out));
}

}  // namespace
