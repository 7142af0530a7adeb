// The runner against cases that do to the process what real code under test
// does (hostile_fixture), end to end: whatever a case does to the standard
// streams, its thread or the process, no run reports success for it, later
// cases are still captured, output is never reported under another case,
// and the reports stay whole and well-formed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "helpers/e2e_checks.hpp"
#include "helpers/json_line.hpp"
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
using testing_support::read_json_object;
using testing_support::run_process;

ProcessOptions quiet_environment() { return testing_support::quiet_environment(30s); }

ProcessResult fixture(std::vector<std::string> args, ProcessOptions options = quiet_environment()) {
    args.insert(args.begin(), "-Zunstable-options");
    return run_process(HOSTILE_FIXTURE_PATH, args, options);
}

// Runs `cases` alone, in name order on one worker, or at W workers.
ProcessResult run_cases(std::size_t workers, const std::string& format, std::vector<std::string> cases,
                        std::vector<std::string> extra = {}, ProcessOptions options = quiet_environment()) {
    std::vector<std::string> args = {"--test-threads", std::to_string(workers), "--format", format};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--exact");
    args.push_back("--");
    args.insert(args.end(), cases.begin(), cases.end());
    return fixture(args, options);
}

// The two ways a run can go: in a worker process (the default), or in the
// runner's own process.
const std::vector<std::vector<std::string>> kModes = {{}, {"--force-run-in-process"}};

std::string mode_name(const std::vector<std::string>& mode) { return mode.empty() ? "supervised" : "in process"; }

std::vector<std::string> plus(std::vector<std::string> mode, const std::vector<std::string>& more) {
    mode.insert(mode.end(), more.begin(), more.end());
    return mode;
}

std::size_t fixture_case_count() {
    static const std::size_t count = [] {
        const std::string listing = fixture({"--list", "--format", "terse"}).out;
        return static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
    }();
    return count;
}

std::string filtered_out(std::size_t selected) {
    return std::to_string(fixture_case_count() - selected) + " filtered out";
}

const std::string kHint = "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n";

const std::string kWitnessOutput =
    "witness printf\nwitness cout\nwitness stderr\nwitness cerr\nwitness wprintf\nwitness wcout\n\n"
    "thread 'zz_witness' (TID) panicked at tests/hostile_fixture.cpp:LINE:COL:\nwitness failed\n";

// Every line of a JSON report is a whole object; returns them by case name
// (results only) and checks the closing suite line.
testing::AssertionResult json_results(const std::string& out,
                                      std::map<std::string, testing_support::JsonObject>& results) {
    const std::vector<std::string> lines = lines_of(out);
    if (out.empty() || out.back() != '\n') return testing::AssertionFailure() << "cut report:\n" << out;
    for (const std::string& line : lines) {
        auto object = read_json_object(line);
        if (!object) return testing::AssertionFailure() << "not a JSON object: " << line << "\nin:\n" << out;
        if ((*object)["type"] == "test" && (*object)["event"] != "started") results[(*object)["name"]] = *object;
    }
    auto last = read_json_object(lines.back());
    if ((*last)["type"] != "suite" || ((*last)["event"] != "ok" && (*last)["event"] != "failed"))
        return testing::AssertionFailure() << "no closing suite line:\n" << out;
    return testing::AssertionSuccess();
}

// A passing case with --show-output, then zz_witness, on one worker.
std::string report_with_witness(const std::string& name, const std::string& output) {
    return "\nrunning 2 tests\ntest " + name + " ... ok\ntest zz_witness ... FAILED\n\nsuccesses:\n\n---- " + name +
           " stdout ----\n" + output + "\n\nsuccesses:\n    " + name +
           "\n\nfailures:\n\n---- zz_witness stdout ----\n" + kWitnessOutput + kHint +
           "\n\nfailures:\n    zz_witness\n\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; " +
           filtered_out(2) + "; finished in TIME\n\n";
}

// What each case that touches the standard streams writes, as captured.
const std::map<std::string, std::string> kStreamCases = {
    {"fclose_stderr", "after fclose stderr\n"},
    {"fclose_stdout", "before fclose\nafter fclose\n"},
    {"freopen_stdout", "before freopen\nafter freopen (refused)\n"},
    {"setvbuf_full", "held in a buffer\n"},
    {"sync_off", "after sync off\n"},
    {"wide_output", "wprintf \xC3\xA9\nfputws\nw\nwcout \xC3\xBC\nwcerr\n"},
};

TEST(HostileStreams, CaptureSurvivesWhatACaseDoesToTheStandardStreams) {
    for (const auto& mode : kModes)
        for (const auto& [name, output] : kStreamCases) {
            SCOPED_TRACE(name + " " + mode_name(mode));
            const ProcessResult r = run_cases(1, "pretty", {name, "zz_witness"}, plus(mode, {"--show-output"}));
            EXPECT_TRUE(ended_with(r, 101));
            EXPECT_EQ(normalized(r.out), report_with_witness(name, output));
            EXPECT_EQ(r.err, "");
        }
}

TEST(HostileStreams, OutputIsNeverReportedUnderAnotherCase) {
    std::vector<std::string> names;
    for (const auto& [name, output] : kStreamCases) names.push_back(name);
    names.push_back("zz_witness");
    for (const auto& mode : kModes)
        for (const std::size_t w : {1u, 2u, 8u}) {
            SCOPED_TRACE("W=" + std::to_string(w) + " " + mode_name(mode));
            repeat(10, 15s, [&] {
                const ProcessResult r = run_cases(w, "json", names, plus(mode, {"--show-output"}));
                EXPECT_TRUE(ended_with(r, 101));
                std::map<std::string, testing_support::JsonObject> results;
                ASSERT_TRUE(json_results(r.out, results));
                ASSERT_EQ(results.size(), names.size()) << r.out;
                for (const auto& [name, output] : kStreamCases) EXPECT_EQ(results[name]["stdout"], output) << name;
                EXPECT_EQ(normalized(results["zz_witness"]["stdout"]).substr(0, kWitnessOutput.size()), kWitnessOutput);
                EXPECT_EQ(r.err, "");
            });
        }
}

TEST(ThreadEndings, PthreadExitAndCancellationFailTheCaseWithANote) {
    const std::string note = "note: the case ended its thread before it returned (pthread_exit or thread cancellation)";
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode_name(mode));
        const ProcessResult r = run_cases(1, "pretty", {"cancel_self", "pthread_exit_case", "zz_witness"}, mode);
        EXPECT_TRUE(ended_with(r, 101));
        EXPECT_EQ(
            normalized(r.out),
            "\nrunning 3 tests\ntest cancel_self ... FAILED\ntest pthread_exit_case ... FAILED\ntest zz_witness ... "
            "FAILED\n\nfailures:\n\n---- cancel_self stdout ----\nbefore cancel\n" +
                note + "\n---- pthread_exit_case stdout ----\nbefore pthread_exit\n" + note +
                "\n---- zz_witness stdout ----\n" + kWitnessOutput + kHint +
                "\n\nfailures:\n    cancel_self\n    pthread_exit_case\n    zz_witness\n\n"
                "test result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; " +
                filtered_out(3) + "; finished in TIME\n\n");
        EXPECT_EQ(r.err, "");
        for (const std::size_t w : {2u, 8u}) {
            repeat(10, 10s, [&] {
                const ProcessResult json =
                    run_cases(w, "json", {"cancel_self", "pthread_exit_case", "zz_witness"}, mode);
                EXPECT_TRUE(ended_with(json, 101));
                std::map<std::string, testing_support::JsonObject> results;
                ASSERT_TRUE(json_results(json.out, results));
                for (const char* name : {"cancel_self", "pthread_exit_case"}) {
                    EXPECT_EQ(results[name]["event"], "failed") << name;
                    EXPECT_EQ(results[name]["message"], note.substr(6)) << name;
                }
            });
        }
    }
}

// A case that ends the process after an earlier case failed, in a run in
// one process: the run fails, the report holds both cases and is whole in
// every format. (Under a supervising process the run goes on instead: see
// the tests of dying cases.)
TEST(ProcessEndings, ExitAndQuickExitDuringTheRunFailItWithACompleteReport) {
    const std::map<std::string, std::pair<std::string, std::string>> endings = {
        {"exit_zero", {"exit(0)", "before exit\n"}}, {"quick_exit_zero", {"quick_exit", "before quick_exit\n"}}};
    for (const auto& [name, ending] : endings) {
        const auto& [how, output] = ending;
        SCOPED_TRACE(name);
        const std::string error =
            "error: the case '" + name + "' ended the process with " + how + " while the run was under way\n";
        const std::string note = "the case ended the process with " + how;

        const ProcessResult pretty = run_cases(1, "pretty", {"aa_fails", name}, {"--force-run-in-process"});
        EXPECT_TRUE(ended_with(pretty, 101));
        EXPECT_EQ(pretty.err, error);
        EXPECT_EQ(normalized(pretty.out),
                  "\nrunning 2 tests\ntest aa_fails ... FAILED\ntest " + name +
                      " ... FAILED\n\nfailures:\n\n"
                      "---- aa_fails stdout ----\naa output\n\nthread 'aa_fails' (TID) panicked at "
                      "tests/hostile_fixture.cpp:LINE:COL:\naa failed\n" +
                      kHint + "\n---- " + name + " stdout ----\n" + output + "note: " + note +
                      "\n\nfailures:\n    aa_fails\n    " + name +
                      "\n\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; " + filtered_out(2) +
                      "; finished in TIME\n\n");

        const ProcessResult json = run_cases(1, "json", {"aa_fails", name}, {"--force-run-in-process"});
        EXPECT_TRUE(ended_with(json, 101));
        EXPECT_EQ(json.err, error);
        std::map<std::string, testing_support::JsonObject> results;
        EXPECT_TRUE(json_results(json.out, results));
        EXPECT_EQ(results[name]["event"], "failed");
        EXPECT_EQ(results[name]["message"], note);
        EXPECT_EQ(results[name]["stdout"], output);
        EXPECT_EQ(results["aa_fails"]["event"], "failed");

        const ProcessResult junit = run_cases(1, "junit", {"aa_fails", name}, {"--force-run-in-process"});
        EXPECT_TRUE(ended_with(junit, 101));
        EXPECT_EQ(junit.err, error);
        EXPECT_TRUE(junit_document(junit.out, XMLLINT_PATH));
        EXPECT_NE(junit.out.find("failures=\"2\" tests=\"2\""), std::string::npos) << junit.out;
    }
}

// A case's child process that prints and calls exit() runs the exit
// handlers it inherited from the runner: they must leave the run alone, and
// its text reaches standard error, as output no case owns.
TEST(ProcessEndings, AChildProcessOfACaseEndsWithoutTouchingTheRun) {
    ProcessOptions options = quiet_environment();
    // The child's exit would otherwise run the leak check on a copy of a
    // process in the middle of its run.
    options.env["ASAN_OPTIONS"] = "detect_leaks=0";
    for (const auto& mode : kModes) {
        for (const std::string format : {"pretty", "json"}) {
            SCOPED_TRACE(format + " " + mode_name(mode));
            const ProcessResult r = run_cases(1, format, {"forked_child_exits"}, plus(mode, {"--show-output"}), options);
            EXPECT_TRUE(ended_with(r, 0));
            EXPECT_EQ(r.err, "the child says goodbye\n");
            if (format == "pretty") {
                EXPECT_EQ(
                    normalized(r.out),
                    "\nrunning 1 test\ntest forked_child_exits ... ok\n\nsuccesses:\n\n---- forked_child_exits stdout "
                    "----\nchild ended\n\n\nsuccesses:\n    forked_child_exits\n\ntest result: ok. 1 passed; 0 failed; "
                    "0 ignored; 0 measured; " +
                        filtered_out(1) + "; finished in TIME\n\n");
            }
        }
    }
}

// Output that no case owns (a thread that outlives its case, a child
// process, raw writes to the descriptors) goes to standard error; what the
// destructors of a case's thread_local objects print belongs to the case.
TEST(UnownedOutput, NeverLandsInsideTheJsonStreamOrTheJunitDocument) {
    const std::vector<std::string> names = {"late_thread", "raw_write", "system_child", "tls_dtor", "zz_witness"};
    for (const auto& mode : kModes)
        for (const std::size_t w : {1u, 2u, 8u}) {
            SCOPED_TRACE("W=" + std::to_string(w) + " " + mode_name(mode));
            repeat(8, 15s, [&] {
                const ProcessResult json = run_cases(w, "json", names, plus(mode, {"--show-output"}));
                EXPECT_TRUE(ended_with(json, 101));
                std::map<std::string, testing_support::JsonObject> results;
                ASSERT_TRUE(json_results(json.out, results));
                EXPECT_EQ(results["tls_dtor"]["stdout"], "tls dtor of a child thread\ntls dtor of the case thread\n");
                for (const char* raw : {"raw to fd 1\n", "raw to fd 2\n", "child now\n"})
                    EXPECT_NE(json.err.find(raw), std::string::npos) << raw << " in:\n" << json.err;

                const ProcessResult junit = run_cases(w, "junit", names, plus(mode, {"--show-output"}));
                EXPECT_TRUE(ended_with(junit, 101));
                EXPECT_TRUE(junit_document(junit.out, XMLLINT_PATH));
            });
        }
}

// An abandoned case holds the lock of stdout for good: fail-fast still ends
// the process at once, with the whole report.
TEST(EarlyEnding, FailFastEndsAtOnceWhileAnAbandonedCaseHoldsTheStdoutLock) {
    for (const auto& mode : kModes)
        repeat(5, 30s, [&] {
            const ProcessResult r =
                run_cases(2, "pretty", {"fails_quietly", "holds_stdout_lock"}, plus(mode, {"--fail-fast"}));
            EXPECT_TRUE(ended_with(r, 101));
            EXPECT_EQ(
                normalized(r.out),
                "\nrunning 2 tests\ntest fails_quietly ... FAILED\n\nfailures:\n\n---- fails_quietly stdout ----\n\n"
                "thread 'fails_quietly' (TID) panicked at tests/hostile_fixture.cpp:LINE:COL:\nfailed quietly\n" +
                    kHint +
                    "\n\nfailures:\n    fails_quietly\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; "
                    "0 measured; " +
                    filtered_out(2) + "; finished in TIME\n\n");
        });
}

// A locale whose decimal point is a comma, built into a directory of the
// test's own (LOCPATH); empty when the system cannot build one.
std::string comma_locale_directory() {
    static const std::string directory = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("runner_locale_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        const ProcessResult built =
            run_process("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (path / "de_DE.UTF-8").string()});
        return built.exit_code == 0 || built.exit_code == 1 ? path.string() : std::string();
    }();
    return directory;
}

TEST(Locale, NumbersReadTheSameUnderTheLocaleACaseSets) {
    const std::string locales = comma_locale_directory();
    if (locales.empty() || !std::filesystem::exists(locales + "/de_DE.UTF-8"))
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here (Debian package locales)";
    ProcessOptions options = quiet_environment();
    options.env["LOCPATH"] = locales;
    for (const auto& mode : kModes) {
        const ProcessResult r =
            run_cases(1, "pretty", {"sets_locale", "zz_witness"}, plus(mode, {"--report-time"}), options);
        EXPECT_TRUE(ended_with(r, 101)) << mode_name(mode);
        EXPECT_EQ(
            normalized(r.out),
            "\nrunning 2 tests\ntest sets_locale ... ok <TIME>\ntest zz_witness ... FAILED <TIME>\n\nfailures:\n\n"
            "---- zz_witness stdout ----\n" +
                kWitnessOutput + kHint +
                "\n\nfailures:\n    zz_witness\n\n"
                "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; " +
                filtered_out(2) + "; finished in TIME\n\n");
    }
}

// When no thread can be created, the case runs on the main thread and its
// report still names the case.
TEST(Fallback, ACaseRunOnTheMainThreadReportsUnderItsOwnName) {
    ProcessOptions options = quiet_environment();
    options.no_threads = true;
    const ProcessResult r = run_cases(1, "pretty", {"fails_quietly"}, {}, options);
    if (r.err.find("Sanitizer") != std::string::npos) GTEST_SKIP() << "the sanitizer runtime needs threads:\n" << r.err;
    EXPECT_TRUE(ended_with(r, 101));
    EXPECT_EQ(normalized(r.out),
              "\nrunning 1 test\ntest fails_quietly ... FAILED\n\nfailures:\n\n---- fails_quietly stdout ----\n\n"
              "thread 'fails_quietly' (TID) panicked at tests/hostile_fixture.cpp:LINE:COL:\nfailed quietly\n" +
                  kHint +
                  "\n\nfailures:\n    fails_quietly\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; "
                  "0 measured; " +
                  filtered_out(1) + "; finished in TIME\n\n");
}

// A test registered for one case must run that case or fail: names that
// read as options are names after "--", and with RUNNER_REQUIRE_MATCH a
// run that selects nothing fails naming what it looked for.
TEST(OneCaseRuns, NamesThatReadAsOptionsRunTheirOwnCase) {
    for (const std::string name : {"--list", "--help", "--ignored", "-q"}) {
        const ProcessResult r = run_cases(1, "pretty", {name});
        EXPECT_TRUE(ended_with(r, 101)) << name;
        EXPECT_NE(r.out.find("test " + name + " ... FAILED\n"), std::string::npos) << r.out;
    }
}

TEST(OneCaseRuns, ARunThatMustSelectACaseFailsWhenItSelectsNone) {
    ProcessOptions options = quiet_environment();
    options.env["RUNNER_REQUIRE_MATCH"] = "1";
    const ProcessResult gone = run_cases(1, "pretty", {"renamed_since"}, {}, options);
    EXPECT_TRUE(ended_with(gone, 101));
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.err, "error: no case is named \"renamed_since\"\n");

    const ProcessResult two = fixture({"--test-threads", "1", "gone_a", "gone \"b\""}, options);
    EXPECT_TRUE(ended_with(two, 101));
    EXPECT_EQ(two.err, "error: no case matches \"gone_a\" or \"gone \\\"b\\\"\"\n");

    // Under sharding the whole selection decides: a name that matches no
    // case fails in every shard, even a shard of one; a shard that merely
    // holds none of the named cases runs nothing and passes.
    for (const auto& [total, index, prefix] :
         {std::tuple{"1", "0", "TEST_"}, {"3", "2", "TEST_"}, {"2", "1", "GTEST_"}}) {
        SCOPED_TRACE(std::string(prefix) + total + "/" + index);
        ProcessOptions sharded = options;
        sharded.env[std::string(prefix) + "TOTAL_SHARDS"] = total;
        sharded.env[std::string(prefix) + "SHARD_INDEX"] = index;
        const ProcessResult misspelt = run_cases(1, "terse", {"renamed_since"}, {}, sharded);
        EXPECT_TRUE(ended_with(misspelt, 101));
        EXPECT_EQ(misspelt.err, "error: no case is named \"renamed_since\"\n");
    }
    ProcessOptions other_shard = options;
    other_shard.env["TEST_TOTAL_SHARDS"] = "2";
    other_shard.env["TEST_SHARD_INDEX"] = "1";
    const ProcessResult elsewhere = run_cases(1, "terse", {"aa_fails"}, {}, other_shard);
    EXPECT_TRUE(ended_with(elsewhere, 0));

    // Without the setting, a run of nothing succeeds, as it always has.
    const ProcessResult plain = run_cases(1, "pretty", {"renamed_since"});
    EXPECT_TRUE(ended_with(plain, 0));
    EXPECT_EQ(normalized(plain.out),
              "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; " + filtered_out(0) +
                  "; finished in TIME\n\n");
}

}  // namespace
