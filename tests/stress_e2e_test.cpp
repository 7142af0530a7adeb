// Runs that end early, runs under load and runs whose output cannot be
// written, end to end through runner_fixture: each ends with its documented
// status and a report that is whole up to where it stopped, never with a
// signal. The loops are bounded in count and time; nothing here is timed.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "helpers/json_line.hpp"
#include "helpers/process.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::JsonObject;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_json_object;
using testing_support::run_process;
using testing_support::StdoutMode;

// The fixture with every case but the one that sleeps for a minute.
constexpr int kFixtureCasesRun = 17;

// The base options of every run in these tests. The three nullopt entries give those variables no
// value, so thread count, capture and backtraces depend on the arguments a test passes, not on the
// shell that started it.
ProcessOptions gate() {
    ProcessOptions options;
    options.env["RUNNER_BOOTSTRAP"] = "1";
    options.env["RUNNER_TEST_THREADS"] = std::nullopt;
    options.env["RUNNER_TEST_NOCAPTURE"] = std::nullopt;
    options.env["RUNNER_BACKTRACE"] = std::nullopt;
    return options;
}

// Builds the common command line and appends `extra` last. long_running is skipped in every call,
// which is what makes 17 of the 18 declared cases the expected total. The default options are
// built anew for each call that names none.
ProcessResult fixture(std::size_t workers, const std::string& format, std::vector<std::string> extra,
                      const ProcessOptions& options = gate()) {
    std::vector<std::string> args = {"-Zunstable-options", "--test-threads", std::to_string(workers), "--format", format,
                                     "--skip", "long_running"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(RUNNER_FIXTURE_PATH, args, options);
}

// Repeats `run` up to `times` times, fewer once `budget` has passed (the
// sanitizer builds are slower); stops at the first run that fails.
void repeat(int times, std::chrono::seconds budget, const std::function<bool()>& run) {
    const auto until = std::chrono::steady_clock::now() + budget;
    // The deadline is looked at only between runs: a run that has begun is waited for, so the loop
    // can end later than `budget` by the length of one run.
    for (int i = 0; i < times && std::chrono::steady_clock::now() < until; ++i)
        if (!run()) return;
}

// Line ends are dropped and an unfinished last line is kept, so "a\nb" and "a\nb\n" both give two
// lines. A caller that must tell them apart looks at the last character of the text itself. Empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A JSON report: every line a whole object; `complete` also asks for the
// final suite line.
testing::AssertionResult whole_json(const std::string& out, bool complete) {
    // An empty report passes this check, since back() needs a character to look at; with
    // `complete` set it is refused further down for having no closing suite line.
    if (!out.empty() && out.back() != '\n' && complete) return testing::AssertionFailure() << "cut report:\n" << out;
    const std::vector<std::string> lines = lines_of(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A reader that went away may have cut the last line it read.
        if (!complete && i + 1 == lines.size() && out.back() != '\n') break;
        // With `complete` false only an unterminated last line is excused. For two whole lines and
        // then `{"ty`, the first two must still parse and the third is not read.
        if (!read_json_object(lines[i])) return testing::AssertionFailure() << "broken line: " << lines[i];
    }
    if (complete) {
        // The closing event must be "failed" because the runs checked here contain failing cases;
        // a report that ends in a passing suite is refused as well.
        auto last = lines.empty() ? std::nullopt : read_json_object(lines.back());
        if (!last || (*last)["type"] != "suite" || (*last)["event"] != "failed")
            return testing::AssertionFailure() << "no closing suite line:\n" << out;
    }
    return testing::AssertionSuccess();
}

// Status 101 alone is accepted. A run that passes, dies from a signal or has to be stopped for
// time counts as wrong, and the message carries its stderr.
testing::AssertionResult ended_with_failure(const ProcessResult& r) {
    if (r.signal != 0 || r.timed_out || r.exit_code != 101)
        return testing::AssertionFailure() << "exit " << r.exit_code << ", signal " << r.signal
                                           << (r.timed_out ? ", timed out" : "") << "\nstderr: " << r.err;
    return testing::AssertionSuccess();
}

// Code 32 is EPIPE. Its default companion, SIGPIPE, would kill the process before it could print
// this line, so matching it also shows that the failed write came back as an error.
const std::string kBrokenPipe = "error: io error when running tests: IoError { code: 32, message: \"Broken pipe\" }\n";

TEST(EarlyEnding, FailFastWithSeveralWorkersEndsWithACompleteReport) {
    // 64 workers exceed the 17 cases, so every case can be in flight when the first failure stops
    // the run; with 2, most have yet to start.
    for (const std::size_t w : {2u, 8u, 64u}) {
        for (const std::string format : {"json", "pretty", "terse"}) {
            SCOPED_TRACE("W=" + std::to_string(w) + " " + format);
            repeat(40, 20s, [&] {
                const ProcessResult r = fixture(w, format, {"--fail-fast"});
                EXPECT_TRUE(ended_with_failure(r));
                // How many cases finish before the stop varies from run to run, so the passed
                // count is left open while the failed count must be at least 1. The `$` after the
                // blank line rules out anything printed behind the summary.
                if (format == "json") EXPECT_TRUE(whole_json(r.out, true));
                else EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntest result: FAILED\\. [0-9]+ passed; [1-9][0-9]* failed; .*\n\n$")))
                        << r.out;
                // HasFailure covers the whole test, not this combination. After a first failure
                // each remaining combination runs once and then stops, which still shows which of
                // them are affected.
                return !testing::Test::HasFailure();
            });
        }
    }
}

TEST(EarlyEnding, AReaderThatGoesAwayEndsTheRunWithOneErrorLine) {
    for (const std::size_t w : {1u, 2u, 8u, 64u}) {
        // Each amount has to stay below the size of the full report; otherwise everything would be
        // written before the reader leaves and no write would fail.
        for (const std::size_t keep : {0u, 100u, 700u}) {
            SCOPED_TRACE("W=" + std::to_string(w) + " closes after " + std::to_string(keep));
            ProcessOptions options = gate();
            options.close_stdout_after = keep;
            options.read_chunk = 50;
            repeat(15, 10s, [&] {
                const ProcessResult r = fixture(w, "json", {}, options);
                EXPECT_TRUE(ended_with_failure(r));
                // The whole of stderr is compared, so a second worker that met the same dead pipe
                // and printed its own line would fail the test.
                EXPECT_EQ(r.err, kBrokenPipe);
                EXPECT_TRUE(whole_json(r.out, false));
                return !testing::Test::HasFailure();
            });
        }
    }
}

TEST(EarlyEnding, ASlowReaderGetsTheWholeReport) {
    for (const std::size_t w : {1u, 2u, 8u, 64u}) {
        for (const std::string format : {"json", "pretty"}) {
            SCOPED_TRACE("W=" + std::to_string(w) + " " + format);
            ProcessOptions options = gate();
            // A one-page pipe that the reader has left nearly full: the run's
            // writes block while its cases go on finishing.
            options.pipe_size = 4096;
            // 4000 of the 4096 bytes are taken, which leaves room for 96: about one JSON line
            // before the writer has to wait for the reader's 64-byte steps.
            options.prefill_stdout = std::string(4000, '#');
            options.read_chunk = 64;
            options.read_pause = 1ms;
            repeat(4, 10s, [&] {
                ProcessResult r = fixture(w, format, {"--fail-fast", "--show-output"}, options);
                EXPECT_EQ(r.out.substr(0, 4000), options.prefill_stdout);
                // The filler travels through the same pipe as the report. Left in place, it would
                // be glued to the first JSON line and make it unreadable.
                r.out.erase(0, std::min<std::size_t>(4000, r.out.size()));
                EXPECT_TRUE(ended_with_failure(r));
                EXPECT_EQ(r.err, "");
                if (format == "json") EXPECT_TRUE(whole_json(r.out, true));
                else EXPECT_NE(r.out.find("\ntest result: FAILED. "), std::string::npos) << r.out;
                return !testing::Test::HasFailure();
            });
        }
    }
}

// What each case reports in a JSON run with --show-output, its thread id and
// abort site replaced, and without the once-per-process backtrace hint
// (which goes to whichever case aborts first).
std::map<std::string, std::string> outputs_by_case(const std::string& out, std::map<std::string, int>& results,
                                                   JsonObject& suite) {
    static const std::regex thread_id(R"(\) panicked at [^\n]*:[0-9]+:[0-9]+:)");
    // Turns "(4711) panicked" into "(TID) panicked". Thread ids differ between runs, and the texts
    // are later compared for equality.
    static const std::regex tid(R"(\(([0-9]+)\) panicked)");
    std::map<std::string, std::string> outputs;
    for (const std::string& line : lines_of(out)) {
        std::optional<JsonObject> object = read_json_object(line);
        if (!object) {
            // A fatal assertion cannot be used in a function that returns a value, so a broken
            // line is recorded and the rest is still read.
            ADD_FAILURE() << "broken line: " << line;
            continue;
        }
        // Each suite line overwrites the one before, so the caller is left with the last, the one
        // that carries the final counts.
        if ((*object)["type"] == "suite") suite = *object;
        if ((*object)["type"] != "test" || (*object)["event"] == "started") continue;
        const std::string name = (*object)["name"];
        // `outputs` keeps one text per name and would hide a case reported twice; this count is
        // what reveals it.
        ++results[name];
        std::string text = std::regex_replace((*object)["stdout"], tid, "(TID) panicked");
        const std::string hint = "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n";
        if (const auto at = text.find(hint); at != std::string::npos) text.erase(at, hint.size());
        outputs[name] = text;
    }
    return outputs;
}

TEST(Load, EveryCaseIsReportedOnceWithItsOwnOutput) {
    std::map<std::string, int> reference_results;
    JsonObject reference_suite;
    const std::map<std::string, std::string> reference =
        outputs_by_case(fixture(1, "json", {"--show-output"}).out, reference_results, reference_suite);
    // The reference is checked on its own first. If a single worker already lost a case or its
    // output, the later comparisons would only confirm the same mistake.
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFixtureCasesRun));
    ASSERT_EQ(reference.at("pass_prints"), "line one\nline two\nto stderr\n");
    ASSERT_EQ(reference.at("pass_thread_prints"), "from child thread\n");

    int runs = 0;
    for (const std::size_t w : {1u, 2u, 8u, 64u}) {
        SCOPED_TRACE("W=" + std::to_string(w));
        repeat(25, 15s, [&] {
            ++runs;
            const ProcessResult r = fixture(w, "json", {"--show-output"});
            EXPECT_TRUE(ended_with_failure(r));
            std::map<std::string, int> results;
            JsonObject suite;
            // Comparing whole maps catches a missing case, an extra one, and output that landed in
            // another case's buffer while many ran at once.
            EXPECT_EQ(outputs_by_case(r.out, results, suite), reference);
            for (const auto& [name, count] : results) EXPECT_EQ(count, 1) << name;
            EXPECT_EQ(suite["passed"], reference_suite["passed"]);
            EXPECT_EQ(suite["failed"], reference_suite["failed"]);
            EXPECT_EQ(suite["ignored"], reference_suite["ignored"]);
            EXPECT_EQ(std::stoi(suite["passed"]) + std::stoi(suite["failed"]) + std::stoi(suite["ignored"]),
                      kFixtureCasesRun);
            return !testing::Test::HasFailure();
        });
    }
    // At most 4 times 25 runs; the time budget can make it fewer, so the number reached is kept
    // with the test's results.
    RecordProperty("runs", runs);
}

TEST(IoFaults, EveryFailedWriteIsOneErrorLineAndStatus101) {
    const std::string full =
        "error: io error when running tests: IoError { code: 28, message: \"No space left on device\" }\n";
    ProcessOptions to_full = gate();
    // On /dev/full every write fails with ENOSPC, code 28, so the very first piece of the report
    // already meets the error, in any format.
    to_full.stdout_mode = StdoutMode::DevFull;
    for (const std::size_t w : {1u, 2u, 8u, 64u}) {
        for (const std::string format : {"pretty", "terse", "json", "junit"}) {
            SCOPED_TRACE("W=" + std::to_string(w) + " " + format);
            const ProcessResult r = fixture(w, format, {}, to_full);
            EXPECT_TRUE(ended_with_failure(r));
            EXPECT_EQ(r.err, full);
            ProcessOptions closed = gate();
            closed.stdout_mode = StdoutMode::ClosedPipe;
            const ProcessResult piped = fixture(w, format, {}, closed);
            EXPECT_TRUE(ended_with_failure(piped));
            EXPECT_EQ(piped.err, kBrokenPipe);
        }
    }
    // Listing runs no case, so one worker count is enough. The expected line differs from the one
    // above only in saying "listing" instead of "running".
    for (const std::string format : {"pretty", "terse", "json"}) {
        const ProcessResult listed = fixture(1, format, {"--list"}, to_full);
        EXPECT_TRUE(ended_with_failure(listed));
        EXPECT_EQ(listed.err,
                  "error: io error when listing tests: IoError { code: 28, message: \"No space left on device\" }\n");
    }
}

TEST(IoFaults, ALogFileThatCannotBeWritten) {
    const std::string dir = ::testing::TempDir();
    const std::map<std::string, std::string> cases = {
        {"/nonexistent/dir/log.txt", "IoError { code: 2, message: \"No such file or directory\" }"},
        {dir, "IoError { code: 21, message: \"Is a directory\" }"},
        // A device is never a file of the runner's (nor renamed over).
        {"/dev/full", "IoError { code: 22, message: \"Invalid argument\" }"},
    };
    for (const auto& [path, error] : cases) {
        for (const std::size_t w : {1u, 8u}) {
            SCOPED_TRACE(path + " W=" + std::to_string(w));
            const ProcessResult r = fixture(w, "json", {"--logfile", path});
            EXPECT_TRUE(ended_with_failure(r));
            EXPECT_EQ(r.err, "warning: `--logfile` is deprecated\nerror: io error when running tests: " + error + "\n");
            // No case may be reported as passed once the log file has failed, so the error has to
            // end the run before results are printed.
            EXPECT_EQ(r.out.find("\"event\": \"ok\""), std::string::npos) << r.out;
        }
        const ProcessResult listed = fixture(1, "json", {"--list", "--logfile", path});
        EXPECT_TRUE(ended_with_failure(listed));
        EXPECT_EQ(listed.err, "warning: `--logfile` is deprecated\nerror: io error when listing tests: " + error + "\n");
    }
}

}  // namespace

namespace {

// The default worker count follows the processors the process may use: on
// one CPU, each case's result comes before the next case starts.
TEST(WorkerCount, FollowsTheAffinityMask) {
    if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "taskset (util-linux) is not installed";
    ProcessOptions options = gate();
    // Started without the fixture helper, which always passes --test-threads; here the count has
    // to come from the runner's own default under a mask of CPU 0 alone.
    const ProcessResult r = run_process("/usr/bin/taskset",
                                        {"-c", "0", RUNNER_FIXTURE_PATH, "-Zunstable-options", "--format", "json",
                                         "--skip", "long_running"},
                                        options);
    EXPECT_EQ(r.exit_code, 101);
    std::string pattern;
    for (const std::string& line : lines_of(r.out)) {
        auto object = read_json_object(line);
        ASSERT_TRUE(object) << line;
        // Every test event other than "started" counts as a result, ignored cases included. One
        // worker gives "srsr" and so on, 17 pairs; two cases overlapping would show as "ss".
        if ((*object)["type"] == "test") pattern += (*object)["event"] == "started" ? 's' : 'r';
    }
    std::string alternating;
    for (int i = 0; i < kFixtureCasesRun; ++i) alternating += "sr";
    EXPECT_EQ(pattern, alternating);
}

}  // namespace
