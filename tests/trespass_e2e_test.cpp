// Cases that reach outside themselves, end to end through trespass_fixture
// at several worker counts, on threads, in worker processes and in one
// process: a forked copy of the run never passes or reports, nothing
// outside the run's directory is touched, a case's directory is always a
// fresh one, a signal to the parent never ends the run, a lowered limit
// never reaches the next case, and the dup2 idiom reads what code prints.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/json_run.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"
#include "helpers/temporary_directory.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ended_with;
using testing_support::JsonRun;
using testing_support::normalized;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_json_run;
using testing_support::run_process;

// Where the cases run: threads of one worker process, a worker process a
// case, or the process that was started.
enum class Where { Threads, Processes, InProcess };

struct Mode {
    Where where;
    std::size_t workers;
};

std::string mode_name(const Mode& mode) {
    const char* where = mode.where == Where::Threads ? "threads" : mode.where == Where::Processes ? "processes" : "in process";
    return std::string(where) + " at W=" + std::to_string(mode.workers);
}

std::vector<Mode> all_modes(bool in_process = true) {
    std::vector<Mode> modes;
    for (const std::size_t w : {1, 2, 8}) {
        modes.push_back({Where::Threads, w});
        modes.push_back({Where::Processes, w});
        if (in_process) modes.push_back({Where::InProcess, w});
    }
    return modes;
}

ProcessOptions quiet_environment() { return testing_support::quiet_environment(60s); }

ProcessResult run_cases(const Mode& mode, const std::vector<std::string>& cases, ProcessOptions options = quiet_environment(),
                        const std::string& format = "json", const std::vector<std::string>& prefix = {}) {
    options.env["RUNNER_ISOLATION"] = mode.where == Where::Processes ? "process" : "thread";
    std::vector<std::string> args = prefix;
    args.push_back(TRESPASS_FIXTURE_PATH);
    for (const std::string arg : {"-Zunstable-options", "--test-threads"}) args.push_back(arg);
    args.push_back(std::to_string(mode.workers));
    args.insert(args.end(), {"--format", format});
    if (mode.where == Where::InProcess) args.push_back("--force-run-in-process");
    args.insert(args.end(), {"--exact", "--"});
    args.insert(args.end(), cases.begin(), cases.end());
    const std::string program = args.front();
    args.erase(args.begin());
    return run_process(program, args, options);
}

// Each named case ended as said, and no other result came.
testing::AssertionResult ended_as(const ProcessResult& r, const std::map<std::string, std::string>& events) {
    JsonRun run;
    if (testing::AssertionResult read = read_json_run(r.out, run); !read) return read;
    if (run.results.size() != events.size())
        return testing::AssertionFailure() << run.results.size() << " results for " << events.size() << " cases:\n"
                                           << r.out << r.err;
    for (const auto& [name, event] : events)
        if (run.results[name]["event"] != event)
            return testing::AssertionFailure() << name << ": " << run.results[name]["event"] << "\n" << r.out << r.err;
    return testing::AssertionSuccess();
}

// The helper's exec failed and its copy of the case came back into the
// runner: it fails its case through the parent's check, runs nothing more,
// and reports nothing.
TEST(ForkedCopies, NeverPassNorReportAndEndWithStatusOne) {
    for (const Mode& mode : all_modes()) {
        SCOPED_TRACE(mode_name(mode));
        const ProcessResult r = run_cases(mode, {"fork_falls_through", "fork_returns", "innocent_1", "innocent_2"});
        EXPECT_TRUE(ended_with(r, 101));
        EXPECT_TRUE(ended_as(r, {{"fork_falls_through", "failed"},
                                 {"fork_returns", "failed"},
                                 {"innocent_1", "ok"},
                                 {"innocent_2", "ok"}}));
        for (const std::string name : {"fork_falls_through", "fork_returns"})
            EXPECT_NE(r.err.find("error: a process that the case '" + name + "' forked (pid "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(") returned into the runner; it ends here with status 1 and runs no other case\n"),
                  std::string::npos);
        // What the child's copy of the case said on its way is shown with it.
        EXPECT_NE(r.err.find("assertion failed: child != 0\nonly the parent gets here\n"), std::string::npos) << r.err;
    }
}

// The whole report of one run: the parent's check names the helper.
TEST(ForkedCopies, ThePrettyReportBlamesTheHelper) {
    const ProcessResult r = run_cases({Where::Threads, 1}, {"fork_returns"}, quiet_environment(), "pretty");
    EXPECT_TRUE(ended_with(r, 101));
    EXPECT_EQ(normalized(r.out),
              "\nrunning 1 test\ntest fork_returns ... FAILED\n\nfailures:\n\n---- fork_returns stdout ----\n\n"
              "thread 'fork_returns' (TID) panicked at tests/trespass_fixture.cpp:LINE:COL:\n"
              "assertion failed: (((status) & 0x7f) == 0) && (((status) & 0xff00) >> 8) == 0\nthe helper failed\n"
              "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n\n\nfailures:\n"
              "    fork_returns\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 22 filtered out; "
              "finished in TIME\n\n");
}

// A case that makes its empty directory read-only or world-writable, or
// swaps it for a link, leaves that to itself: the next case in the process
// gets a fresh 0700 directory, and nothing lands outside the run.
TEST(CaseDirectories, TheNextCaseGetsAFreshOneWhateverTheLastDid) {
    const testing_support::TemporaryDirectory outside;
    ProcessOptions options = quiet_environment();
    options.env["TRESPASS_OUTSIDE"] = outside.path().string();
    const std::vector<std::string> cases = {"dir_1_a_read_only", "dir_1_b_checks", "dir_2_a_world_writable",
                                            "dir_2_b_checks",    "dir_3_a_link",   "dir_3_b_checks"};
    for (const Mode& mode : all_modes(false)) {
        SCOPED_TRACE(mode_name(mode));
        const ProcessResult r = run_cases(mode, cases, options);
        EXPECT_TRUE(ended_with(r, 0));
        std::map<std::string, std::string> events;
        for (const std::string& name : cases) events[name] = "ok";
        EXPECT_TRUE(ended_as(r, events));
        EXPECT_TRUE(std::filesystem::is_empty(outside.path().string()));
    }
}

// A bind mount of a host directory left in a passing case's directory: the
// host directory keeps its files, and the report says what was kept and why.
TEST(CaseDirectories, RemovalNeverEntersAMountACaseLeft) {
    if (geteuid() != 0 || run_process("/usr/bin/unshare", {"-m", "--propagation", "private", "true"}).exit_code != 0)
        GTEST_SKIP() << "needs root and unshare(1) to mount in a namespace of its own";
    const testing_support::TemporaryDirectory host;
    std::ofstream(host.path().string() + "/precious") << "keep me";
    ProcessOptions options = quiet_environment();
    options.env["TRESPASS_HOST_DIR"] = host.path().string();
    for (const Mode& mode : all_modes(false)) {
        SCOPED_TRACE(mode_name(mode));
        const ProcessResult r = run_cases(mode, {"leaves_bind_mount", "innocent_1"}, options, "json",
                                          {"/usr/bin/unshare", "-m", "--propagation", "private"});
        EXPECT_TRUE(ended_with(r, 0));
        EXPECT_TRUE(ended_as(r, {{"leaves_bind_mount", "ok"}, {"innocent_1", "ok"}}));
        EXPECT_TRUE(std::filesystem::exists(host.path().string() + "/precious")) << r.err;
        EXPECT_NE(r.err.find("/leaves_bind_mount/host is a mount point\n"), std::string::npos) << r.err;
    }
}

// A "ready" note or a mistaken SIGTERM sent to the parent: the run goes on,
// every case keeps its result, and a note says what came.
TEST(Signals, OnesACaseSendsItsParentNeverEndTheRun) {
    for (const Mode& mode : all_modes(false)) {
        SCOPED_TRACE(mode_name(mode));
        const ProcessResult r = run_cases(mode, {"signals_parent", "signals_parent_term", "innocent_1", "innocent_2"});
        EXPECT_TRUE(ended_with(r, 0));
        EXPECT_TRUE(ended_as(r, {{"signals_parent", "ok"},
                                 {"signals_parent_term", "ok"},
                                 {"innocent_1", "ok"},
                                 {"innocent_2", "ok"}}));
        for (const std::string signal : {"SIGUSR1 (10)", "SIGTERM (15)"})
            EXPECT_NE(r.err.find("note: code under test sent " + signal + " to the runner's own process; it was ignored\n"),
                      std::string::npos)
                << r.err;
    }
}

// A CPU or file limit lowered and left: the next case runs under the limits
// the run began with. A hard limit that cannot be raised again (without the
// privilege to) retires its worker: a fresh one runs the next case.
TEST(Limits, ALoweredLimitNeverReachesTheNextCase) {
    for (const std::string lowers :
         {"lowers_cpu_limit", "lowers_hard_cpu_limit", "lowers_file_limit", "lowers_hard_file_limit"}) {
        for (const Where where : {Where::Threads, Where::Processes}) {
            const Mode mode{where, 1};
            SCOPED_TRACE(lowers + ", " + mode_name(mode));
            const ProcessResult r = run_cases(mode, {lowers, "then_checks_limits"});
            EXPECT_TRUE(ended_with(r, 0));
            EXPECT_TRUE(ended_as(r, {{lowers, "ok"}, {"then_checks_limits", "ok"}}));
        }
    }
}

// dup2 of a file over descriptor 1 or 2 reads what printf, std::cout,
// fprintf(stderr) and std::cerr print, in every mode and without capture;
// once the descriptor is back, output is the case's again. Cases on threads
// of one process share the descriptors, so there the case that redirects
// runs beside cases that do not.
TEST(Capture, TheDup2IdiomReadsWhatCodePrints) {
    const std::vector<std::string> readers = {"reads_printf", "reads_cout", "reads_fprintf_stderr", "reads_cerr"};
    const auto check = [](const ProcessResult& r, std::size_t passed) {
        EXPECT_TRUE(ended_with(r, 101));
        const std::string out = normalized(r.out);
        EXPECT_NE(out.find("test result: FAILED. " + std::to_string(passed) + " passed; 1 failed;"), std::string::npos)
            << out;
        EXPECT_NE(out.find("---- reads_then_prints stdout ----\nto the case's output\n\nthread 'reads_then_prints' "
                           "(TID) panicked at"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("to the file"), std::string::npos) << out;
        EXPECT_EQ(r.err.find("to the file"), std::string::npos) << r.err;
    };
    for (const Mode& mode : all_modes()) {
        SCOPED_TRACE(mode_name(mode));
        if (mode.workers == 1 || mode.where == Where::Processes) {
            std::vector<std::string> cases = readers;
            cases.push_back("reads_then_prints");
            check(run_cases(mode, cases, quiet_environment(), "pretty"), 4);
            continue;
        }
        for (const std::string& reader : readers) {
            const ProcessResult r = run_cases(mode, {reader, "innocent_1", "innocent_2"});
            EXPECT_TRUE(ended_with(r, 0));
            EXPECT_TRUE(ended_as(r, {{reader, "ok"}, {"innocent_1", "ok"}, {"innocent_2", "ok"}}));
        }
        check(run_cases(mode, {"reads_then_prints", "innocent_1", "innocent_2"}, quiet_environment(), "pretty"), 2);
    }
    ProcessOptions uncaptured = quiet_environment();
    uncaptured.env["RUNNER_TEST_NOCAPTURE"] = "1";
    std::vector<std::string> cases = readers;
    cases.push_back("reads_then_prints");
    const ProcessResult r = run_cases({Where::Threads, 1}, cases, uncaptured, "pretty");
    EXPECT_TRUE(ended_with(r, 101));
    EXPECT_NE(r.out.find("test result: FAILED. 4 passed; 1 failed;"), std::string::npos) << r.out;
}

// A FIFO, a directory or a link where the runner writes a file of its own:
// never waited on, never written through.
TEST(Files, WhatStandsAtAPathTheRunnerWritesIsNeverWrittenThrough) {
    const testing_support::TemporaryDirectory root;
    const std::string fifo = root.path().string() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProcessOptions options = quiet_environment();
    options.timeout = 20s;
    options.env["RUNNER_TIMINGS"] = fifo;
    const ProcessResult timed = run_cases({Where::Threads, 1}, {"innocent_1"}, options, "terse");
    EXPECT_TRUE(ended_with(timed, 0));
    EXPECT_EQ(timed.err, "warning: cannot write RUNNER_TIMINGS \"" + fifo + "\": is a FIFO\n");

    // A link at the path to a file: that file is replaced, the link stays.
    const std::string file = root.path().string() + "/kept";
    std::ofstream(file) << "before";
    const std::string link = root.path().string() + "/timings";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    options.env["RUNNER_TIMINGS"] = link;
    EXPECT_TRUE(ended_with(run_cases({Where::Threads, 1}, {"innocent_1"}, options, "terse"), 0));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::ifstream saved(file);
    std::string line;
    EXPECT_TRUE(std::getline(saved, line) && line.ends_with(" innocent_1")) << line;
    // Nothing but the two and the FIFO is left beside them.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path())) ++entries;
    EXPECT_EQ(entries, 3u);
    // A link to a FIFO is refused as the FIFO is.
    const std::string to_fifo = root.path().string() + "/to_fifo";
    ASSERT_EQ(symlink(fifo.c_str(), to_fifo.c_str()), 0);
    options.env["RUNNER_TIMINGS"] = to_fifo;
    const ProcessResult linked = run_cases({Where::Threads, 1}, {"innocent_1"}, options, "terse");
    EXPECT_TRUE(ended_with(linked, 0));
    EXPECT_EQ(linked.err,
              "warning: cannot write RUNNER_TIMINGS \"" + to_fifo + "\": is a link to something that is a FIFO\n");

    // The log and a report asked for at a FIFO or a directory: an error, at once.
    options.env.erase("RUNNER_TIMINGS");
    const ProcessResult logged =
        run_process(TRESPASS_FIXTURE_PATH, {"--logfile", fifo, "--test-threads", "1", "innocent_1"}, options);
    EXPECT_TRUE(ended_with(logged, 101));
    EXPECT_EQ(logged.err, "error: io error when running tests: IoError { code: 22, message: \"Invalid argument\" }\n");
    options.env["XML_OUTPUT_FILE"] = root.path().string();
    const ProcessResult xml = run_cases({Where::Threads, 1}, {"innocent_1"}, options, "terse");
    EXPECT_FALSE(xml.timed_out);
    EXPECT_NE(xml.exit_code, 0);
    options.env["XML_OUTPUT_FILE"] = fifo;
    const ProcessResult xml_fifo = run_cases({Where::Threads, 1}, {"innocent_1"}, options, "terse");
    EXPECT_FALSE(xml_fifo.timed_out);
    EXPECT_NE(xml_fifo.exit_code, 0);
}

}  // namespace
