// Cases that reach past themselves into the process running them, end to
// end through intruder_fixture at several worker counts: whatever they do,
// a failing case never reads as passed, the case that did it is the one
// reported, the cases beside it keep their results, every report stays
// whole, and the run ends, reaped, with status 101.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/json_run.hpp"
#include "helpers/process.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ended_with;
using testing_support::JsonRun;
using testing_support::junit_document;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_json_run;
using testing_support::repeat;
using testing_support::run_process;

ProcessOptions quiet_environment() { return testing_support::quiet_environment(60s); }

ProcessResult run_cases(std::size_t workers, const std::vector<std::string>& cases,
                        const ProcessOptions& options = quiet_environment(), const std::string& format = "json",
                        bool in_process = false) {
    std::vector<std::string> args = {"-Zunstable-options", "--test-threads", std::to_string(workers), "--format",
                                     format, "--show-output"};
    if (in_process) args.push_back("--force-run-in-process");
    args.insert(args.end(), {"--exact", "--"});
    args.insert(args.end(), cases.begin(), cases.end());
    return run_process(INTRUDER_FIXTURE_PATH, args, options);
}

const std::string kCorrupt =
    "bytes the runner did not write reached its channel while the case ran (a write to a descriptor the case "
    "does not own?)";
const std::string kClosed =
    "the channel of the process running the case closed while the case ran (a closed descriptor, or exec)";
const std::string kDamaged = "the case closed or replaced a descriptor of the process running the cases";

// Every case has exactly one result, the counts add up, and each named
// case ended as expected.
testing::AssertionResult ended_as(const ProcessResult& r, const std::map<std::string, std::string>& events,
                                  JsonRun& run) {
    if (testing::AssertionResult read = read_json_run(r.out, run); !read) return read;
    if (run.results.size() != events.size())
        return testing::AssertionFailure() << run.results.size() << " results for " << events.size() << " cases:\n"
                                           << r.out;
    for (const auto& [name, event] : events)
        if (run.results[name]["event"] != event)
            return testing::AssertionFailure() << name << ": " << run.results[name]["event"] << " ("
                                               << run.results[name]["message"] << ")\n"
                                               << r.out << "\n"
                                               << r.err;
    const int passed = std::stoi(run.suite["passed"]);
    const int failed = std::stoi(run.suite["failed"]);
    if (static_cast<std::size_t>(passed + failed) != events.size())
        return testing::AssertionFailure() << "counts do not add up: " << passed << " passed, " << failed
                                           << " failed\n"
                                           << r.out;
    return testing::AssertionSuccess();
}

const std::vector<std::size_t> kWorkerCounts = {1, 2, 8};

// Well-formed frames claiming that failing cases passed, or junk, written
// into every pipe the case can reach: no failing case reads as passed, and
// the writer is the one reported.
TEST(Channel, BytesACaseWritesIntoItAreNeverBelieved) {
    for (const std::string writer : {"forges_frames", "writes_junk"}) {
        for (const std::size_t w : kWorkerCounts) {
            SCOPED_TRACE(writer + " at W=" + std::to_string(w));
            repeat(3, 30s, [&] {
                const ProcessResult r = run_cases(w, {writer, "fails_1", "fails_2", "fails_3", "innocent_1"});
                EXPECT_TRUE(ended_with(r, 101));
                JsonRun run;
                ASSERT_TRUE(ended_as(r,
                                     {{writer, "failed"},
                                      {"fails_1", "failed"},
                                      {"fails_2", "failed"},
                                      {"fails_3", "failed"},
                                      {"innocent_1", "ok"}},
                                     run));
                EXPECT_EQ(run.results[writer]["message"], kCorrupt);
                EXPECT_EQ(run.suite["failed"], "4");
            });
        }
    }
}

// A case that does something to the process running it, among innocents:
// it is the one reported, with what it did, the innocents pass, and the run
// ends with its summary, at each worker count.
struct Intrusion {
    std::string culprit;
    std::vector<std::string> notes;  // its note, one of these
    std::vector<std::size_t> workers;
    int repeats = 1;
};

const std::vector<Intrusion> kIntrusions = {
    // Code that closes every descriptor before it spawns a child: seen by
    // the worker after the case, or by the supervisor as a closed channel.
    {"closes_descriptors", {kDamaged, kClosed}, kWorkerCounts, 3},
    // kill(0, SIGTERM) reaches the worker's group only.
    {"kills_group", {"the process running the case was killed by signal SIGTERM (15)"}, kWorkerCounts},
    // raise(SIGSTOP) stops the whole worker: the case that did it is
    // reported at once, not the one beside it at its time limit.
    {"stops_itself", {"the process running the case was stopped by SIGSTOP (19)"}, kWorkerCounts},
    // exec replaces the worker with a program that runs long: the channel
    // closes, and the worker is stopped well before the program would end.
    {"execs", {kClosed}, {1, 2}},
};

TEST(Intrusions, TheCaseThatDidItIsTheOneReported) {
    for (const Intrusion& intrusion : kIntrusions) {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer runs the handler of a signal sent to the process
        // later, on the thread that received it, and drops it when that
        // thread (here a case's) ends first: the worker may never see it.
        if (intrusion.culprit == "kills_group") continue;
#endif
        for (const std::size_t w : intrusion.workers) {
            SCOPED_TRACE(intrusion.culprit + " at W=" + std::to_string(w));
            ProcessOptions options = quiet_environment();
            options.env["RUNNER_TEST_TIMEOUT"] = "2";
            options.timeout = 30s;
            // Closing descriptors the worker is reading is a race of the
            // case's own making, which ThreadSanitizer would report.
            if (intrusion.culprit == "closes_descriptors") options.env["TSAN_OPTIONS"] = "report_bugs=0";
            repeat(intrusion.repeats, 30s, [&] {
                const ProcessResult r = run_cases(w, {"innocent_1", intrusion.culprit, "innocent_2"}, options);
                EXPECT_TRUE(ended_with(r, 101));
                JsonRun run;
                ASSERT_TRUE(
                    ended_as(r, {{"innocent_1", "ok"}, {intrusion.culprit, "failed"}, {"innocent_2", "ok"}}, run));
                const std::string note = run.results[intrusion.culprit]["message"];
                EXPECT_NE(std::find(intrusion.notes.begin(), intrusion.notes.end(), note), intrusion.notes.end())
                    << note;
                EXPECT_EQ(r.err, "");
            });
        }
    }
}

// A timer and a CPU limit left behind by passing cases never strike the
// case that runs later, or beside them: each is cleared when the case that
// set it ends.
TEST(Leftovers, TimersAndLimitsAreClearedWhenTheCaseThatSetThemEnds) {
    for (const std::size_t w : kWorkerCounts) {
        SCOPED_TRACE("W=" + std::to_string(w));
        const ProcessResult r = run_cases(w, {"leaves_alarm", "leaves_cpu_limit", "outlives_leftovers"});
        EXPECT_TRUE(ended_with(r, 0));
        JsonRun run;
        EXPECT_TRUE(
            ended_as(r, {{"leaves_alarm", "ok"}, {"leaves_cpu_limit", "ok"}, {"outlives_leftovers", "ok"}}, run));
    }
    // An alarm that fires while the case that set it still runs is that
    // case's, not the one beside it. (Under ThreadSanitizer the signal may
    // be dropped with the thread that received it: see Intrusions.)
#if !defined(__SANITIZE_THREAD__)
    for (const std::size_t w : {2u, 8u}) {
        SCOPED_TRACE("meets_its_alarm at W=" + std::to_string(w));
        const ProcessResult r = run_cases(w, {"meets_its_alarm", "outlives_leftovers"});
        EXPECT_TRUE(ended_with(r, 101));
        JsonRun run;
        ASSERT_TRUE(ended_as(r, {{"meets_its_alarm", "failed"}, {"outlives_leftovers", "ok"}}, run));
        EXPECT_EQ(run.results["meets_its_alarm"]["message"],
                  "the process running the case was killed by signal SIGALRM (14)");
    }
#endif
}

// The worker made a tracee of the supervisor (PTRACE_TRACEME), then a later
// case crashes: the crash is reported and the run ends.
TEST(Stops, ATracedWorkerStillEndsAndIsJudged) {
    for (const std::size_t w : {1u, 2u}) {
        SCOPED_TRACE("W=" + std::to_string(w));
        ProcessOptions options = quiet_environment();
        options.env["RUNNER_TEST_TIMEOUT"] = "2";
        options.timeout = 30s;
        const ProcessResult r = run_cases(w, {"traces_itself", "untraced_segfault", "innocent_1"}, options);
        EXPECT_TRUE(ended_with(r, 101));
        JsonRun run;
        ASSERT_TRUE(
            ended_as(r, {{"traces_itself", "ok"}, {"untraced_segfault", "failed"}, {"innocent_1", "ok"}}, run));
        const std::string message = run.results["untraced_segfault"]["message"];
        EXPECT_TRUE(message == "the process running the case was killed by signal SIGSEGV (11)" ||
                    message == "the process running the case was killed by signal SIGABRT (6)")
            << message;

        options.env["RUNNER_TEST_TIMEOUT"] = "1";
        const ProcessResult hang = run_cases(w, {"traces_itself_and_hangs", "innocent_1"}, options);
        EXPECT_TRUE(ended_with(hang, 101));
        JsonRun hung;
        ASSERT_TRUE(ended_as(hang, {{"traces_itself_and_hangs", "failed"}, {"innocent_1", "ok"}}, hung));
        EXPECT_EQ(hung.results["traces_itself_and_hangs"]["reason"], "time limit exceeded");
    }
}

// O_NONBLOCK on a case's standard streams, which the report shares under
// 2>&1, and a slow reader: the report stays whole in both formats, in a
// worker and in one process (where the writes wait out EAGAIN).
TEST(ReportStream, NonBlockingStreamsOfACaseNeverCutTheReport) {
    for (const bool in_process : {false, true}) {
        for (const std::size_t w : {1u, 2u}) {
            SCOPED_TRACE("W=" + std::to_string(w) + (in_process ? " in process" : " supervised"));
            ProcessOptions options = quiet_environment();
            options.merge_stderr = true;
            options.pipe_size = 4096;
            options.read_chunk = 4096;
            options.read_pause = 1ms;
            const std::vector<std::string> cases = {"nonblocking_streams", "innocent_1", "fails_1", "innocent_2"};
            const ProcessResult json = run_cases(w, cases, options, "json", in_process);
            EXPECT_TRUE(ended_with(json, 101));
            JsonRun run;
            EXPECT_TRUE(ended_as(json,
                                 {{"nonblocking_streams", "ok"}, {"innocent_1", "ok"}, {"fails_1", "failed"},
                                  {"innocent_2", "ok"}},
                                 run));
            const ProcessResult junit = run_cases(w, cases, options, "junit", in_process);
            EXPECT_TRUE(ended_with(junit, 101));
            EXPECT_TRUE(junit_document(junit.out, XMLLINT_PATH));
        }
    }
}

// ftruncate on the standard streams of a case never erases the report
// already written to the file they share with it.
TEST(ReportStream, TruncatingACaseStreamsKeepsTheReportInTheFile) {
    const std::string path = testing::TempDir() + std::to_string(::getpid()) + "_intruder_report.json";
    for (const std::size_t w : {1u, 2u}) {
        SCOPED_TRACE("W=" + std::to_string(w));
        ProcessOptions options = quiet_environment();
        options.merge_stderr = true;
        options.stdout_file = path;
        const ProcessResult r = run_cases(w, {"fails_1", "innocent_1", "truncates_stdout"}, options);
        EXPECT_TRUE(ended_with(r, 101));
        JsonRun run;
        EXPECT_TRUE(ended_as(r, {{"fails_1", "failed"}, {"innocent_1", "ok"}, {"truncates_stdout", "ok"}}, run));
    }
    std::filesystem::remove(path);
}

// The worker is waited for: the CPU time its cases used counts for the run,
// as time, CTest and CI measure it.
TEST(Reaping, TheCasesCpuTimeCountsForTheRun) {
    for (const std::size_t w : {1u, 2u}) {
        SCOPED_TRACE("W=" + std::to_string(w));
        const ProcessResult r = run_cases(w, {"burns_cpu"});
        EXPECT_TRUE(ended_with(r, 0));
        EXPECT_GE(r.cpu, 400ms);
    }
}

// A case that finished is never run again, even when another case brings
// the worker down a moment later, before the worker would otherwise have
// sent its result.
TEST(Results, ACaseThatFinishedNeverRunsAgain) {
    const std::string runs_file = testing::TempDir() + std::to_string(::getpid()) + "_intruder_runs";
    for (const std::size_t w : {2u, 8u}) {
        SCOPED_TRACE("W=" + std::to_string(w));
        repeat(10, 20s, [&] {
            std::filesystem::remove(runs_file);
            ProcessOptions options = quiet_environment();
            options.env["INTRUDER_RUNS_FILE"] = runs_file;
            const ProcessResult r = run_cases(w, {"counts_its_runs", "crashes_soon"}, options);
            EXPECT_TRUE(ended_with(r, 101));
            JsonRun run;
            ASSERT_TRUE(ended_as(r, {{"counts_its_runs", "ok"}, {"crashes_soon", "failed"}}, run));
            std::ifstream file(runs_file);
            const std::string runs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(runs, "ran\n");
        });
    }
    std::filesystem::remove(runs_file);
}

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    // Ended, and not yet reaped by whoever inherited it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto state = text.rfind(')');
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] == 'Z';
}

pid_t pid_in(const std::string& path) {
    std::ifstream file(path);
    pid_t pid = 0;
    file >> pid;
    return pid;
}

// The supervisor alone is told to stop (a CI timeout, Ctrl-C, a closed
// terminal): the worker stops too, the report is finished with what it
// holds and a line saying the run was interrupted, status 101. Killed
// outright, the supervisor takes its worker with it.
TEST(Interruption, TheWorkerNeverOutlivesItsSupervisor) {
    const std::string pid_file = testing::TempDir() + std::to_string(::getpid()) + "_intruder_worker.pid";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        std::filesystem::remove(pid_file);
        ProcessOptions options = quiet_environment();
        options.env["INTRUDER_PID_FILE"] = pid_file;
        options.signal_after = {signal, 1500ms};
        options.timeout = 20s;
        const ProcessResult r = run_cases(2, {"innocent_1", "waits_long"}, options);
        EXPECT_FALSE(r.timed_out);
        const pid_t worker = pid_in(pid_file);
        ASSERT_GT(worker, 0);
        bool gone = false;
        for (int i = 0; i < 200 && !(gone = process_gone(worker)); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(gone) << "the worker outlived its supervisor";
        if (signal == SIGKILL) {
            EXPECT_EQ(r.signal, SIGKILL);
            continue;
        }
        EXPECT_TRUE(ended_with(r, 101));
        JsonRun run;
        ASSERT_TRUE(read_json_run(r.out, run));
        EXPECT_EQ(run.results["innocent_1"]["event"], "ok");
        EXPECT_EQ(run.suite["event"], "failed");
        EXPECT_NE(r.err.find("error: the run was interrupted by " + std::string("SIG") + sigabbrev_np(signal)),
                  std::string::npos)
            << r.err;
    }
    std::filesystem::remove(pid_file);
}

// A signal the run was started to ignore (nohup's SIGHUP) stays ignored:
// the run goes on to its end.
TEST(Interruption, ASignalTheRunWasStartedToIgnoreStaysIgnored) {
    ProcessOptions options = quiet_environment();
    options.ignored_signals = {SIGHUP};
    options.signal_after = {SIGHUP, 50ms};
    const ProcessResult r = run_cases(1, {"innocent_1", "innocent_2", "innocent_3"}, options);
    EXPECT_TRUE(ended_with(r, 0));
    JsonRun run;
    EXPECT_TRUE(ended_as(r, {{"innocent_1", "ok"}, {"innocent_2", "ok"}, {"innocent_3", "ok"}}, run));
}

}  // namespace
