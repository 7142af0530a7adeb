// Every way a case can end its process, end to end through dying_fixture:
// the case is reported failed with its output and a last line naming the
// cause, the cases running beside it are reported exactly once, the reports
// stay whole in every format, and the run ends with status 101. Loops are
// bounded in count and time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "helpers/e2e_checks.hpp"
#include "helpers/json_run.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ended_with;
using testing_support::junit_document;
using testing_support::lines_of;
using testing_support::normalized;
using testing_support::repeat;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::JsonRun;
using testing_support::read_json_run;
using testing_support::run_process;

// Hides the helper of the same name and fixes its argument at 60 s for every run in this file.
// Tests that need a special pipe or variable start from this and change the fields they care
// about.
ProcessOptions quiet_environment() { return testing_support::quiet_environment(60s); }

// Starts dying_fixture once with the given worker count, format and case names, and returns what
// it wrote and how it ended. The tests below go through it, so they differ just in these
// arguments.
ProcessResult run_cases(std::size_t workers, const std::string& format, const std::vector<std::string>& cases,
                        const std::vector<std::string>& extra = {},
                        const ProcessOptions& options = quiet_environment()) {
    std::vector<std::string> args = {"-Zunstable-options", "--test-threads", std::to_string(workers), "--format",
                                     format};
    args.insert(args.end(), extra.begin(), extra.end());
    // Names must match whole: "segfault" is also part of child_thread_segfault, and
    // "should_panic_dies" part of should_panic_dies_without_text. Everything after the "--" is
    // read as a case name, which is why the extra options are put in before it.
    args.push_back("--exact");
    args.push_back("--");
    args.insert(args.end(), cases.begin(), cases.end());
    return run_process(DYING_FIXTURE_PATH, args, options);
}

const std::vector<std::string> kInnocents = {"innocent_1", "innocent_2", "innocent_3", "innocent_4"};

// Works on its own copy and adds the four innocents at the end, so a run with one dying case has
// five cases and a run with two has six.
std::vector<std::string> with_innocents(std::vector<std::string> cases) {
    cases.insert(cases.end(), kInnocents.begin(), kInnocents.end());
    return cases;
}

// The two lines a dying case prints before it goes. The expected outputs in kDeaths are built from
// this, so the text has to stay in step with what the fixture prints.
std::string before_the_end(const std::string& name) { return name + " is about to end its process\nwith cout too\n"; }

// What the report must say about one case that ends its process. Any one of the notes will do, and
// the output need only be how the captured text begins.
struct Death {
    std::string name;
    std::vector<std::string> notes;  // the last line, one of these (a sanitizer may end it first)
    std::string output;              // what the output holds before the last line
};

// The signal is passed as its name and number together, for example "SIGSEGV (11)", because that
// is how the report writes it.
std::string killed_by(const std::string& signal) {
    return "the process running the case was killed by signal " + signal;
}

// The second note accepted for the crashes a sanitizer may turn into an abort. It must stay above
// kDeaths: both are built at run time in the order they are defined, and the table copies this
// string.
const std::string kSanitizerAbort = killed_by("SIGABRT (6)");

// Later tests pick rows by index: 0 is abort_call, 5 is exit_three and 11 is segfault. A row added
// anywhere but at the end shifts these, so the indexes have to follow. exit_zero and
// underscore_exit are here because a case that leaves with status 0 still never finished, and must
// count as failed.
const std::vector<Death> kDeaths = {
    {"abort_call", {killed_by("SIGABRT (6)")}, before_the_end("abort_call")},
    {"assert_fails", {killed_by("SIGABRT (6)")}, before_the_end("assert_fails")},
    {"bus_error", {killed_by("SIGBUS (7)"), kSanitizerAbort}, before_the_end("bus_error")},
    {"child_thread_segfault", {killed_by("SIGSEGV (11)"), kSanitizerAbort}, before_the_end("child_thread_segfault")},
    {"divide_by_zero", {killed_by("SIGFPE (8)"), kSanitizerAbort}, before_the_end("divide_by_zero")},
    {"exit_three", {"the case ended the process with exit(3)"}, before_the_end("exit_three")},
    {"exit_zero", {"the case ended the process with exit(0)"}, before_the_end("exit_zero")},
    {"illegal_instruction", {killed_by("SIGILL (4)"), kSanitizerAbort}, before_the_end("illegal_instruction")},
    // SIGKILL leaves no moment to save the output.
    {"kill_self", {killed_by("SIGKILL (9)")}, ""},
    {"quick_exit_four", {"the case ended the process with quick_exit(4)"}, before_the_end("quick_exit_four")},
    {"raise_term", {killed_by("SIGTERM (15)")}, before_the_end("raise_term")},
    {"segfault", {killed_by("SIGSEGV (11)"), kSanitizerAbort}, before_the_end("segfault")},
    {"stack_overflow", {killed_by("SIGSEGV (11)"), kSanitizerAbort}, before_the_end("stack_overflow")},
    {"terminate_call", {killed_by("SIGABRT (6)")}, before_the_end("terminate_call")},
    {"underscore_exit", {"the case ended the process with _exit(0)"}, before_the_end("underscore_exit")},
};

// Checks the event, then the note, then the output, and stops at the first that is wrong, so the
// failure text names the case and what was found.
testing::AssertionResult died_as_expected(const Death& death, testing_support::JsonObject result) {
    if (result["event"] != "failed") return testing::AssertionFailure() << death.name << ": " << result["event"];
    if (std::find(death.notes.begin(), death.notes.end(), result["message"]) == death.notes.end())
        return testing::AssertionFailure() << death.name << " ended with: " << result["message"];
    // rfind with position 0 can match nowhere but at the start, so this asks whether the output
    // begins with the expected text. Anything after it, such as a sanitizer's report, is allowed,
    // and the empty text of kill_self matches whatever was captured.
    if (result["stdout"].rfind(death.output, 0) != 0)
        return testing::AssertionFailure() << death.name << " lost its output: " << result["stdout"];
    return testing::AssertionSuccess();
}

TEST(Deaths, EveryWayToEndTheProcessFailsItsCaseWithItsOutputAndCause) {
    // One worker runs the cases in turn, two let one run beside the dying case, and eight are more
    // than the five cases, so they can all be under way at once. With 15 deaths that makes 45
    // runs.
    for (const std::size_t w : {1u, 2u, 8u}) {
        for (const Death& death : kDeaths) {
            SCOPED_TRACE(death.name + " at W=" + std::to_string(w));
            // --show-output asks for the output of passing cases too, which the check on the
            // innocents' stdout below needs.
            const ProcessResult r = run_cases(w, "json", with_innocents({death.name}), {"--show-output"});
            EXPECT_TRUE(ended_with(r, 101));
            JsonRun run;
            // An unreadable report ends the whole test here, since every lookup that follows would
            // be meaningless.
            ASSERT_TRUE(read_json_run(r.out, run));
            EXPECT_TRUE(died_as_expected(death, run.results[death.name]));
            for (const std::string& innocent : kInnocents) {
                EXPECT_EQ(run.results[innocent]["event"], "ok") << innocent;
                EXPECT_EQ(run.results[innocent]["stdout"], "innocent output\n") << innocent;
            }
            EXPECT_EQ(run.suite["event"], "failed");
            // The counts are compared as text because the reader hands each JSON value over as a
            // string.
            EXPECT_EQ(run.suite["passed"], "4");
            EXPECT_EQ(run.suite["failed"], "1");
        }
    }
}

TEST(Deaths, TheJUnitDocumentStaysWhole) {
    for (const Death& death : kDeaths) {
        SCOPED_TRACE(death.name);
        const ProcessResult r = run_cases(2, "junit", with_innocents({death.name}));
        EXPECT_TRUE(ended_with(r, 101));
        EXPECT_TRUE(junit_document(r.out, XMLLINT_PATH));
        // Five cases were asked for and one of them died, so the four innocents must be counted as
        // well, not lost with the process.
        EXPECT_NE(r.out.find("failures=\"1\" tests=\"5\""), std::string::npos) << r.out;
    }
}

// The pretty report of a run with two deaths at one worker, whole.
TEST(Deaths, ThePrettyReportNamesEachCause) {
    // With one worker the cases run one after another, which fixes the order of the lines and lets
    // the report be compared as a whole.
    const ProcessResult r = run_cases(1, "pretty", {"exit_three", "innocent_1", "segfault"});
    EXPECT_TRUE(ended_with(r, 101));
    // The total is tied to the size of the fixture: 3 cases run and 21 filtered out make 24, so
    // adding a case to dying_fixture changes this line. TIME stands where normalized() has
    // replaced the running time.
    const std::string expected =
        "\nrunning 3 tests\ntest exit_three ... FAILED\ntest innocent_1 ... ok\ntest segfault ... FAILED\n\n"
        "failures:\n\n---- exit_three stdout ----\n" +
        before_the_end("exit_three") + "note: the case ended the process with exit(3)\n---- segfault stdout ----\n" +
        before_the_end("segfault") + "note: " + killed_by("SIGSEGV (11)") +
        "\n\nfailures:\n    exit_three\n    segfault\n\n"
        "test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 21 filtered out; finished in TIME\n\n";
    // Under a sanitizer the segfault may end as its abort instead.
    if (normalized(r.out).find(kSanitizerAbort) == std::string::npos) {
        EXPECT_EQ(normalized(r.out), expected);
    }
    // The causes belong in the report, so the error stream stays empty even when two cases have
    // died.
    EXPECT_EQ(r.err, "");
}

TEST(Deaths, TwoCasesThatCrashAtOnceAreEachReportedAndTheOthersOnce) {
    const std::vector<Death> both = {kDeaths[0], kDeaths[11]};  // abort_call, segfault
    // Starts at two workers, since with one the two crashes could not overlap.
    for (const std::size_t w : {2u, 8u}) {
        // Whether the crashes really coincide is a matter of timing, so the run is repeated, with
        // a bound on both the rounds and the time. An ASSERT inside the lambda leaves just that
        // round, not the test.
        repeat(10, 20s, [&] {
            const ProcessResult r = run_cases(w, "json", with_innocents({"abort_call", "segfault"}), {"--show-output"});
            EXPECT_TRUE(ended_with(r, 101));
            JsonRun run;
            ASSERT_TRUE(read_json_run(r.out, run));
            for (const Death& death : both) EXPECT_TRUE(died_as_expected(death, run.results[death.name]));
            for (const std::string& innocent : kInnocents) EXPECT_EQ(run.results[innocent]["event"], "ok") << innocent;
            // Two deaths and four innocents; a seventh entry would mean the report holds a case
            // that was not asked for.
            EXPECT_EQ(run.results.size(), 6u);
        });
    }
}

// SIGKILL leaves no word of which case it was: each case that was running
// runs again alone, and the one whose process dies again is reported.
TEST(Deaths, AnUnattributedKillIsFoundByRunningTheCasesAlone) {
    // Eight workers for five cases, so the innocents can be running when the kill comes and have
    // to be told apart from the case that caused it.
    repeat(3, 20s, [&] {
        const ProcessResult r = run_cases(8, "json", with_innocents({"kill_self"}));
        EXPECT_TRUE(ended_with(r, 101));
        JsonRun run;
        ASSERT_TRUE(read_json_run(r.out, run));
        EXPECT_EQ(run.results["kill_self"]["message"], killed_by("SIGKILL (9)"));
        for (const std::string& innocent : kInnocents) EXPECT_EQ(run.results[innocent]["event"], "ok") << innocent;
        EXPECT_EQ(r.err, "");
    });
}

// A thread of a case that has passed brings the process down later: the run
// fails, and says which case's thread it was.
TEST(Deaths, AThreadOfAFinishedCaseFailsTheRun) {
    // A pattern and not plain text, because which signal ends the process is left open. The
    // doubled backslashes make the brackets literal. The JSON, JUnit and pretty checks below build
    // on the same pattern, so the wording has to agree in all three.
    const std::string error =
        "a thread of the case 'late_crash', which had already finished, brought the process running the cases down "
        "\\(signal SIG[A-Z]+ \\([0-9]+\\)\\); the run fails";
    // One worker and this order matter: late_crash has to finish first, so that its leftover
    // thread brings the process down while the run is still going on.
    const ProcessResult r = run_cases(1, "json", {"late_crash", "later_innocent"});
    EXPECT_TRUE(ended_with(r, 101));
    JsonRun run;
    ASSERT_TRUE(read_json_run(r.out, run));
    EXPECT_EQ(run.results["late_crash"]["event"], "ok");
    EXPECT_EQ(run.results["later_innocent"]["event"], "ok");
    // The counts add up, and the report carries the error it fails on.
    EXPECT_EQ(run.suite["event"], "failed");
    // Both cases passed and none failed, yet the run fails; the error field is the one place in
    // the suite record that says why.
    EXPECT_EQ(run.suite["passed"], "2");
    EXPECT_EQ(run.suite["failed"], "0");
    EXPECT_TRUE(std::regex_match(run.suite["error"], std::regex(error))) << run.suite["error"];
    EXPECT_TRUE(std::regex_match(r.err, std::regex("error: " + error + "\n"))) << r.err;

    const ProcessResult junit = run_cases(1, "junit", {"late_crash", "later_innocent"});
    EXPECT_TRUE(ended_with(junit, 101));
    EXPECT_TRUE(junit_document(junit.out, XMLLINT_PATH));
    // Three entries for two cases: the run's own error is added as a testcase of its own, counted
    // under errors and not under failures.
    EXPECT_TRUE(std::regex_search(junit.out, std::regex(R"(errors="1" failures="0" tests="3")"))) << junit.out;
    EXPECT_TRUE(std::regex_search(junit.out, std::regex(R"(<testcase classname="run" name="error" time="0"><error message=")" +
                                                        error + R"(" type="run"/></testcase>)")))
        << junit.out;

    const ProcessResult pretty = run_cases(1, "pretty", {"late_crash", "later_innocent"});
    EXPECT_TRUE(ended_with(pretty, 101));
    // The pattern stops after "0 measured; ", so the number of filtered cases is not compared and
    // the fixture can grow without touching this test.
    EXPECT_TRUE(std::regex_search(
        normalized(pretty.out),
        std::regex("\n\nerrors:\n    " + error + "\n\ntest result: FAILED. 2 passed; 0 failed; 0 ignored; 0 measured; ")))
        << pretty.out;
}

TEST(Deaths, AShouldPanicCaseThatDiesIsJudgedAsAnAbortWithoutText) {
    // The first case asks for a panic of any kind, so dying satisfies it. The second also wants
    // the text "needle"; a signal carries no text, so that case fails and its message shows the
    // signal as a non-string value.
    const ProcessResult r = run_cases(2, "json", {"should_panic_dies", "should_panic_dies_without_text", "innocent_1"});
    EXPECT_TRUE(ended_with(r, 101));
    JsonRun run;
    ASSERT_TRUE(read_json_run(r.out, run));
    EXPECT_EQ(run.results["should_panic_dies"]["event"], "ok");
    EXPECT_TRUE(std::regex_match(run.results["should_panic_dies_without_text"]["message"],
                                 std::regex("expected panic with string value,\n found non-string value: `signal "
                                            "SIG[A-Z]+ \\([0-9]+\\)`\n     expected substring: \"needle\"")))
        << run.results["should_panic_dies_without_text"]["message"];
    EXPECT_EQ(run.results["innocent_1"]["event"], "ok");
}

TEST(Deaths, FailFastEndsTheRunAtTheFirstDeath) {
    for (const std::size_t w : {1u, 2u, 8u}) {
        repeat(5, 15s, [&] {
            // Nothing is asked about the innocents, because how many of them were done before the
            // stop depends on timing and on the worker count.
            const ProcessResult r = run_cases(w, "json", with_innocents({"abort_call"}), {"--fail-fast"});
            EXPECT_TRUE(ended_with(r, 101));
            JsonRun run;
            ASSERT_TRUE(read_json_run(r.out, run));
            EXPECT_EQ(run.results["abort_call"]["event"], "failed");
            EXPECT_EQ(run.suite["event"], "failed");
        });
    }
}

TEST(Deaths, ACrashWhileTheReportPipeIsSlowLeavesAWholeReport) {
    ProcessOptions options = quiet_environment();
    // A one-page pipe the reader has left nearly full, drained slowly.
    options.pipe_size = 4096;
    // Filling 4000 of the 4096 bytes leaves 96 free, so the report soon has to wait for the
    // reader. Taking 64 bytes at a time with a pause of 1 ms, the reader needs 100 reads for 6400
    // bytes, so the crashes are likely to fall while output is still waiting.
    options.prefill_stdout = std::string(4000, '#');
    options.read_chunk = 64;
    options.read_pause = 1ms;
    for (const std::size_t w : {1u, 2u, 8u}) {
        repeat(3, 15s, [&] {
            ProcessResult r =
                run_cases(w, "json", with_innocents({"segfault", "exit_three"}), {"--show-output"}, options);
            // Takes the filler off the front, since the JSON reader must see the report alone. The
            // min covers a run that ended with less than 4000 characters read.
            r.out.erase(0, std::min<std::size_t>(4000, r.out.size()));
            EXPECT_TRUE(ended_with(r, 101));
            JsonRun run;
            ASSERT_TRUE(read_json_run(r.out, run));
            EXPECT_TRUE(died_as_expected(kDeaths[11], run.results["segfault"]));
            EXPECT_TRUE(died_as_expected(kDeaths[5], run.results["exit_three"]));
            EXPECT_EQ(run.results.size(), 6u);
        });
    }
}

// RUNNER_TEST_TIMEOUT stops a case at its limit; the run goes on, with a
// worker process or without one.
TEST(TimeLimit, AHangIsStoppedAtItsLimitWithItsOutput) {
    ProcessOptions options = quiet_environment();
    // One second, so that the hanging case is stopped soon; the innocents have to finish well
    // inside it.
    options.env["RUNNER_TEST_TIMEOUT"] = "1";
    // The empty list runs the cases in a separate worker process, the default; the other list
    // keeps them in the runner's own process. The limit must give the same report in both.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--force-run-in-process"}}) {
        for (const std::size_t w : {1u, 2u}) {
            SCOPED_TRACE((mode.empty() ? "supervised" : "in process") + std::string(" W=") + std::to_string(w));
            std::vector<std::string> extra = mode;
            extra.push_back("--show-output");
            const ProcessResult r = run_cases(w, "json", with_innocents({"hangs"}), extra, options);
            EXPECT_TRUE(ended_with(r, 101));
            JsonRun run;
            ASSERT_TRUE(read_json_run(r.out, run));
            EXPECT_EQ(run.results["hangs"]["event"], "failed");
            // A timeout is told by its own reason field, not by a note about a signal or an exit.
            EXPECT_EQ(run.results["hangs"]["reason"], "time limit exceeded");
            // Compared whole, not just by its beginning: the two lines printed before the hang
            // must be there and nothing added to them.
            EXPECT_EQ(run.results["hangs"]["stdout"], before_the_end("hangs"));
            for (const std::string& innocent : kInnocents) EXPECT_EQ(run.results[innocent]["event"], "ok") << innocent;
        }
    }
    const ProcessResult junit = run_cases(2, "junit", {"hangs", "innocent_1"}, {}, options);
    EXPECT_TRUE(ended_with(junit, 101));
    EXPECT_TRUE(junit_document(junit.out, XMLLINT_PATH));
    // JUnit marks the case with the type "timeout", which sets it apart from an ordinary failure.
    EXPECT_NE(junit.out.find("<failure type=\"timeout\"/>"), std::string::npos) << junit.out;
}

TEST(TimeLimit, AMalformedLimitAbortsBeforeTheRun) {
    ProcessOptions options = quiet_environment();
    // Not a number, so the limit can't be read. The run must stop there and not carry on without a
    // limit, and the empty standard output shows that not even the report's header was written.
    options.env["RUNNER_TEST_TIMEOUT"] = "soon";
    const ProcessResult r = run_cases(1, "pretty", {"innocent_1"}, {}, options);
    EXPECT_TRUE(ended_with(r, 101));
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("RUNNER_TEST_TIMEOUT is `soon`, should be a whole number of seconds."), std::string::npos)
        << r.err;
}

// In one process (--force-run-in-process) a case that ends the process
// with _exit still fails the run, with the report completed.
TEST(InProcess, UnderscoreExitFailsTheRunWithAWholeReport) {
    // The case would end the process with status 0, which a caller would read as success; the run
    // has to finish its report and exit with 101 instead. With one worker, innocent_1 is done
    // before the exit comes.
    const ProcessResult r = run_cases(1, "json", {"innocent_1", "underscore_exit"}, {"--force-run-in-process"});
    EXPECT_TRUE(ended_with(r, 101));
    JsonRun run;
    ASSERT_TRUE(read_json_run(r.out, run));
    EXPECT_EQ(run.results["underscore_exit"]["message"], "the case ended the process with _exit(0)");
    // Here the process that ends is the runner's own, so the cause is also written to the error
    // stream with the case's name, besides the message in the report.
    EXPECT_EQ(r.err, "error: the case 'underscore_exit' ended the process with _exit(0) while the run was under way\n");
}

}  // namespace
