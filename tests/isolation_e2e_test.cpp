// Real suites in parallel, end to end through isolation_fixture: each case
// has a directory of its own (kept with its path when it fails), cases run
// in worker processes on request with the same reports as on threads, a
// case that changes what threads share is named, the longest cases start
// first, and repetitions say which one failed.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "helpers/e2e_checks.hpp"
#include "helpers/json_run.hpp"
#include "helpers/normalize.hpp"
#include "helpers/temporary_directory.hpp"
#include "helpers/process.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ended_with;
using testing_support::JsonRun;
using testing_support::normalized;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_json_run;
using testing_support::run_process;
namespace fs = std::filesystem;

// A root for the runs' directories of one test, removed with it.
class Root : public testing_support::TemporaryDirectory {
public:
    Root() : testing_support::TemporaryDirectory("isolation_e2e") {}
    std::string path() const { return TemporaryDirectory::path().string(); }
};

struct Mode {
    const char* isolation;
    std::size_t workers;
};
constexpr Mode kModes[] = {{"thread", 1}, {"thread", 2}, {"thread", 4}, {"process", 1}, {"process", 2}, {"process", 3}};

std::string mode_name(const Mode& mode) {
    return std::string(mode.isolation) + " x" + std::to_string(mode.workers);
}

ProcessResult run_fixture(const Root& root, const Mode& mode, const std::vector<std::string>& cases,
                          const std::vector<std::string>& extra = {}, ProcessOptions options = {}) {
    ProcessOptions env = testing_support::quiet_environment(60s);
    for (auto& [name, value] : options.env) env.env[name] = value;
    env.env["RUNNER_TMPDIR"] = root.path();
    env.env["RUNNER_ISOLATION"] = mode.isolation;
    std::vector<std::string> args = {"-Zunstable-options", "--test-threads", std::to_string(mode.workers), "--exact"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), cases.begin(), cases.end());
    return run_process(ISOLATION_FIXTURE_PATH, args, env);
}

// The run's directory in a report: "<root>/isolation_fixture-XXXXXX".
std::string with_run_directory_hidden(std::string text, const Root& root) {
    const std::regex run_directory(std::regex_replace(root.path(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                   "/isolation_fixture-[A-Za-z0-9]{6}");
    return std::regex_replace(text, run_directory, "RUN");
}

const std::vector<std::string> kColliding = {"collides_a", "collides_b", "collides_c", "collides_d"};

// Four cases that take one lock file at a fixed path under their temporary
// directory pass beside each other in every mode, and a passing run leaves
// nothing behind.
TEST(CaseDirectories, CasesThatTakeOneFixedPathPassBesideEachOther) {
    for (const Mode& mode : kModes) {
        const Root root;
        std::vector<std::string> cases = kColliding;
        cases.push_back("sees_its_own_directory");
        const ProcessResult r = run_fixture(root, mode, cases, {"--format", "json"});
        EXPECT_TRUE(ended_with(r, 0)) << mode_name(mode);
        JsonRun run;
        ASSERT_TRUE(read_json_run(r.out, run)) << mode_name(mode);
        EXPECT_EQ(run.results.size(), 5u) << mode_name(mode);
        for (const auto& [name, result] : run.results) EXPECT_EQ(result.at("event"), "ok") << name << " " << mode_name(mode);
        EXPECT_EQ(root.contents(), std::set<std::string>()) << mode_name(mode);
    }
}

// The environment names the case's own directory wherever one case runs at
// a time in its process, and the run's otherwise.
TEST(CaseDirectories, TheEnvironmentNamesTheCaseDirectoryWhereOneCaseRunsAtATime) {
    for (const Mode& mode : kModes) {
        const Root root;
        const ProcessResult r = run_fixture(root, mode, {"sees_its_directory_in_the_environment"}, {"--show-output"});
        EXPECT_TRUE(ended_with(r, 0)) << mode_name(mode);
        const bool own = std::string(mode.isolation) == "process" || mode.workers == 1;
        EXPECT_NE(r.out.find(std::string("stdout ----\n") + (own ? "own\n" : "shared\n")), std::string::npos)
            << mode_name(mode) << "\n" << r.out;
    }
}

// A case runs with every processor its process was given, in every mode:
// where the runner starts a case's thread on its own processor, the case
// never sees it.
TEST(CaseThreads, ACaseMayRunOnEveryProcessorOfTheRun) {
    cpu_set_t given;
    ASSERT_EQ(::sched_getaffinity(0, sizeof given, &given), 0);
    ProcessOptions options;
    options.env["ISOLATION_FIXTURE_PROCESSORS"] = std::to_string(CPU_COUNT(&given));
    for (const Mode& mode : kModes) {
        const Root root;
        const ProcessResult r =
            run_fixture(root, mode, {"sees_the_processors_of_its_process", "collides_a", "collides_b"}, {}, options);
        EXPECT_TRUE(ended_with(r, 0)) << mode_name(mode) << "\n" << r.out;
    }
}

// A failed case's directory is kept when it holds something, and the report
// says where; an empty one goes. A crash is reported the same in both modes.
TEST(CaseDirectories, AFailedCaseKeepsItsDirectoryAndTheReportSaysWhere) {
    const std::string expected =
        "\nrunning 2 tests\ntest crashes ... FAILED\ntest keeps_its_directory ... FAILED\n\nfailures:\n\n"
        "---- crashes stdout ----\nabout to crash\nnote: the process running the case was killed by signal SIGSEGV "
        "(11)\n---- keeps_its_directory stdout ----\n\nthread 'keeps_its_directory' (TID) panicked at "
        "tests/isolation_fixture.cpp:LINE:COL:\nfailed with evidence\nnote: run with `RUNNER_BACKTRACE=1` environment "
        "variable to display a backtrace\nthe case's directory is kept: RUN/keeps_its_directory\n\n\nfailures:\n"
        "    crashes\n    keeps_its_directory\n\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 17 "
        "filtered out; finished in TIME\n\n";
    for (const Mode& mode : {Mode{"thread", 1}, Mode{"process", 1}}) {
        const Root root;
        const ProcessResult r = run_fixture(root, mode, {"crashes", "keeps_its_directory"});
        EXPECT_TRUE(ended_with(r, 101)) << mode_name(mode);
        EXPECT_EQ(with_run_directory_hidden(normalized(r.out), root), expected) << mode_name(mode);
        const std::set<std::string> contents = root.contents();
        ASSERT_EQ(contents.size(), 3u) << mode_name(mode);
        const std::string run_directory = *contents.begin();
        EXPECT_EQ(contents, (std::set<std::string>{run_directory, run_directory + "/keeps_its_directory",
                                                   run_directory + "/keeps_its_directory/evidence.txt"}));
    }
}

// The backtrace hint comes once a run, though a worker that died was
// replaced by one that had not written it.
TEST(ProcessIsolation, TheBacktraceHintComesOnceARunAcrossWorkers) {
    for (const Mode& mode : kModes) {
        const Root root;
        const ProcessResult r = run_fixture(root, mode, {"breaks_a_check", "crashes", "keeps_its_directory"});
        EXPECT_TRUE(ended_with(r, 101)) << mode_name(mode);
        std::size_t hints = 0;
        for (std::size_t at = 0; (at = r.out.find("RUNNER_BACKTRACE=1", at)) != std::string::npos; ++at) ++hints;
        EXPECT_EQ(hints, 1u) << mode_name(mode) << "\n" << r.out;
    }
}

TEST(CaseDirectories, ARootThatCannotHoldThemIsAClearError) {
    ProcessOptions env = testing_support::quiet_environment(60s);
    env.env["RUNNER_TMPDIR"] = "/nonexistent/root";
    const ProcessResult r = run_process(ISOLATION_FIXTURE_PATH, {"collides_a"}, env);
    EXPECT_TRUE(ended_with(r, 101));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: cannot make the run's directory under RUNNER_TMPDIR \"/nonexistent/root\": No such file or "
              "directory\n");
}

const std::vector<std::string> kChanging = {"changes_directory", "changes_environment", "changes_cout_buffer",
                                            "changes_umask", "changes_signal_disposition", "changes_locale",
                                            "collides_a", "collides_b"};

// On threads, beside other cases, a case that changes what they share is
// named with what it changed; in worker processes, or one case at a time,
// nothing is shared and nothing is said.
TEST(SharedState, ACaseThatChangesWhatThreadsShareIsNamed) {
    for (const Mode& mode : kModes) {
        const Root root;
        const ProcessResult r = run_fixture(root, mode, kChanging);
        EXPECT_TRUE(ended_with(r, 0)) << mode_name(mode);
        const bool shared = std::string(mode.isolation) == "thread" && mode.workers > 1;
        const std::size_t notes = r.out.find("\nnotes:\n");
        if (!shared) {
            EXPECT_EQ(notes, std::string::npos) << mode_name(mode) << "\n" << r.out;
            continue;
        }
        ASSERT_NE(notes, std::string::npos) << mode_name(mode) << "\n" << r.out;
        const std::string section = r.out.substr(notes, r.out.find("\ntest result:") - notes);
        for (const auto& [name, what] : {std::pair{"changes_directory", "the current directory"},
                                         std::pair{"changes_environment", "the environment"},
                                         std::pair{"changes_cout_buffer", "the buffer of std::cout"},
                                         std::pair{"changes_umask", "the file mode mask"},
                                         std::pair{"changes_signal_disposition", "signal dispositions"},
                                         std::pair{"changes_locale", "the C locale"}}) {
            const std::regex named(std::string("\n    [^\n]*") + what + "[^\n]*RUNNER_ISOLATION=process[^\n]*\n");
            const std::regex by(std::string("\n    [^\n]*'") + name + "'[^\n]*" + what);
            const std::regex by_after(std::string("\n    [^\n]*") + what + "[^\n]*'" + name + "'");
            EXPECT_TRUE(std::regex_search(section, named)) << what << " " << mode_name(mode) << "\n" << section;
            EXPECT_TRUE(std::regex_search(section, by) || std::regex_search(section, by_after))
                << name << " " << mode_name(mode) << "\n" << section;
        }
    }
    // The machine reports carry the notes too: the JSON suite line, the
    // JUnit document's <system-err>.
    const Root root;
    const ProcessResult json = run_fixture(root, {"thread", 2}, kChanging, {"--format", "json"});
    JsonRun run;
    ASSERT_TRUE(read_json_run(json.out, run));
    EXPECT_NE(run.suite["notes"].find("RUNNER_ISOLATION=process"), std::string::npos) << json.out;
    const ProcessResult junit = run_fixture(root, {"thread", 2}, kChanging, {"--format", "junit"});
    EXPECT_NE(junit.out.find("<system-err><![CDATA[note: "), std::string::npos) << junit.out;
}

// In worker processes a crash costs its worker, which is replaced: every
// other case is reported once, as it ends alone. Repeated, at several
// worker counts.
TEST(ProcessIsolation, ACrashCostsOneWorkerAndTheReportIsWhole) {
    std::vector<std::string> cases = kChanging;
    for (const char* name : {"collides_c", "collides_d", "crashes", "keeps_its_directory", "sees_its_own_directory",
                             "sees_its_directory_in_the_environment"})
        cases.emplace_back(name);
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (int round = 0; round < 4 && std::chrono::steady_clock::now() < until && !HasFailure(); ++round) {
        for (const std::size_t workers : {1, 2, 3}) {
            const Root root;
            const Mode mode{"process", workers};
            const ProcessResult r = run_fixture(root, mode, cases, {"--format", "json"});
            EXPECT_TRUE(ended_with(r, 101)) << mode_name(mode);
            JsonRun run;
            ASSERT_TRUE(read_json_run(r.out, run)) << mode_name(mode);
            ASSERT_EQ(run.results.size(), cases.size()) << mode_name(mode) << "\n" << r.out;
            for (const auto& [name, result] : run.results) {
                const bool fails = name == "crashes" || name == "keeps_its_directory";
                EXPECT_EQ(result.at("event"), fails ? "failed" : "ok") << name << " " << mode_name(mode);
            }
            EXPECT_EQ(run.suite.count("notes"), 0u) << mode_name(mode);
        }
    }
}

// Durations kept in RUNNER_TIMINGS: the next run starts the longest case
// first; RUNNER_REPORT_SLOWEST with --report-time lists the slowest.
TEST(LongestFirst, TheNextRunStartsTheLongestCaseFirst) {
    const Root root;
    const std::string timings = root.path() + "/timings";
    ProcessOptions options;
    options.env["RUNNER_TIMINGS"] = timings;
    const Mode mode{"thread", 1};
    const auto order = [](const std::string& out) {
        std::vector<std::string> names;
        for (const std::string& line : testing_support::lines_of(out))
            if (line.starts_with("test ") && line.find(" ... ") != std::string::npos) names.push_back(line.substr(5, line.find(' ', 5) - 5));
        return names;
    };
    const ProcessResult first = run_fixture(root, mode, {"takes_little", "takes_long"}, {}, options);
    EXPECT_TRUE(ended_with(first, 0));
    EXPECT_EQ(order(first.out), (std::vector<std::string>{"takes_little", "takes_long"}));
    std::ifstream file(timings);
    std::string line;
    std::vector<std::string> kept;
    while (std::getline(file, line)) kept.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(kept, (std::vector<std::string>{"takes_little", "takes_long"}));

    // The report stays the fixed one unless the slowest are asked for.
    const ProcessResult plain = run_fixture(root, mode, {"takes_little", "takes_long"}, {"--report-time"}, options);
    EXPECT_EQ(plain.out.find("slowest"), std::string::npos) << plain.out;
    options.env["RUNNER_REPORT_SLOWEST"] = "1";
    const ProcessResult second = run_fixture(root, mode, {"takes_little", "takes_long"}, {"--report-time"}, options);
    options.env.erase("RUNNER_REPORT_SLOWEST");
    EXPECT_TRUE(ended_with(second, 0));
    EXPECT_EQ(order(second.out), (std::vector<std::string>{"takes_long", "takes_little"}));
    EXPECT_NE(normalized(second.out).find("\nslowest tests:\n    TIME takes_little\n    TIME takes_long\n\ntest result:"),
              std::string::npos)
        << second.out;
    // Shuffled, the order is the seed's alone.
    const ProcessResult shuffled =
        run_fixture(root, mode, {"takes_little", "takes_long"}, {"--shuffle-seed", "1"}, options);
    const ProcessResult shuffled_without = run_fixture(root, mode, {"takes_little", "takes_long"}, {"--shuffle-seed", "1"});
    EXPECT_EQ(order(shuffled.out), order(shuffled_without.out));
}

// RUNNER_REPEAT runs the selection again, one report each, and the end of
// the run says which repetition failed; until-fail stops there.
TEST(Repeat, TheRunSaysWhichRepetitionFailed) {
    for (const Mode& mode : {Mode{"thread", 1}, Mode{"process", 2}}) {
        const Root root;
        ProcessOptions options;
        options.env["ISOLATION_FIXTURE_COUNTER"] = root.path() + "/counter";
        options.env["RUNNER_REPEAT"] = "3";
        const ProcessResult r = run_fixture(root, mode, {"fails_the_second_time"}, {}, options);
        EXPECT_TRUE(ended_with(r, 101)) << mode_name(mode);
        const std::string ok_run =
            "\nrunning 1 test\ntest fails_the_second_time ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
            "measured; 18 filtered out; finished in TIME\n\n";
        const std::string failed_run =
            "\nrunning 1 test\ntest fails_the_second_time ... FAILED\n\nfailures:\n\n---- fails_the_second_time stdout "
            "----\n\nthread 'fails_the_second_time' (TID) panicked at tests/isolation_fixture.cpp:LINE:COL:\nfailed "
            "the second time\nnote: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n\n\n"
            "failures:\n    fails_the_second_time\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 18 "
            "filtered out; finished in TIME\n\n";
        EXPECT_EQ(normalized(r.out), "\nrepetition 1 of 3" + ok_run + "\nrepetition 2 of 3" + failed_run +
                                         "\nrepetition 3 of 3" + ok_run +
                                         "3 repetitions run; 1 failed: repetition 2 of 3\n")
            << mode_name(mode);

        std::filesystem::remove(root.path() + "/counter");
        options.env["RUNNER_REPEAT"] = "until-fail";
        const ProcessResult until = run_fixture(root, mode, {"fails_the_second_time"}, {}, options);
        EXPECT_TRUE(ended_with(until, 101)) << mode_name(mode);
        std::string expected_until = "\nrepetition 1 (until one fails)" + ok_run + "\nrepetition 2 (until one fails)" +
                                     failed_run + "2 repetitions run; 1 failed: repetition 2 (until one fails)\n";
        EXPECT_EQ(normalized(until.out), expected_until) << mode_name(mode);
    }
}

}  // namespace
