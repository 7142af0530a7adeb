// Execution inside this process: outcomes by the should-panic rules and time
// limits, event order, capture, fail-fast and the long-running notice.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <csignal>

#include "runner/execution/abort_report.hpp"
#include "caserunner/capture.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/processors.hpp"
#include "caserunner/support/abort.hpp"

namespace {

using namespace std::chrono_literals;
using caserunner::CaseDescriptor;
using caserunner::CaseEnding;
using caserunner::CaseOutcome;
using caserunner::ShouldPanic;

// Flattens an outcome to one string, so a single EXPECT_EQ checks kind and message together and a
// mismatch prints readably. FailedWithMessage is the one kind whose text is included.
std::string describe(const CaseOutcome& outcome) {
    switch (outcome.kind) {
        case CaseOutcome::Kind::Ok: return "Ok";
        case CaseOutcome::Kind::Failed: return "Failed";
        case CaseOutcome::Kind::FailedWithMessage: return "FailedWithMessage: " + outcome.text;
        case CaseOutcome::Kind::Ignored: return "Ignored";
        case CaseOutcome::Kind::Bench: return "Bench";
        case CaseOutcome::Kind::TimeLimitExceeded: return "TimeLimitExceeded";
    }
    // Reached if kind holds a value outside the enumerators above; without it control would run
    // off the end of a non-void function.
    return "?";
}

// The fixed location 12:4 in tests/probe.cpp is what the expected messages below quote, so the two
// must change together. The kind defaults to Integration because the time limits are picked by
// kind, and the time test edits the integration pair.
CaseDescriptor descriptor(ShouldPanic should_panic, caserunner::CaseKind kind = caserunner::CaseKind::Integration) {
    CaseDescriptor d;
    d.name = "probe";
    d.source_path = "tests/probe.cpp";
    d.start_line = 12;
    d.start_col = 4;
    d.should_panic = should_panic;
    d.kind = kind;
    return d;
}

// A CaseEnding is filled by position: whether the case ended by a panic, whether that panic
// carried text, the text, and the type name of a value that is not text. The default-built one
// stands for a case that simply returned.
TEST(Outcome, ShouldPanicRules) {
    const CaseEnding returned;
    const CaseEnding text{true, true, "a needle here", ""};
    const CaseEnding other{true, true, "say \"hay\"", ""};
    const CaseEnding value{true, false, "", "int"};
    // Both time arguments stay empty, so no time limit can influence these outcomes.
    const auto outcome = [](ShouldPanic sp, const CaseEnding& e) {
        return describe(caserunner::determine_outcome(descriptor(sp), e, std::nullopt, std::nullopt));
    };
    EXPECT_EQ(outcome(ShouldPanic::no(), returned), "Ok");
    EXPECT_EQ(outcome(ShouldPanic::no(), text), "Failed");
    EXPECT_EQ(outcome(ShouldPanic::yes(), text), "Ok");
    EXPECT_EQ(outcome(ShouldPanic::yes(), value), "Ok");
    EXPECT_EQ(outcome(ShouldPanic::yes(), returned),
              "FailedWithMessage: test did not panic as expected at tests/probe.cpp:12:4");
    EXPECT_EQ(outcome(ShouldPanic::with_message("needle"), returned),
              "FailedWithMessage: test did not panic as expected at tests/probe.cpp:12:4");
    EXPECT_EQ(outcome(ShouldPanic::with_message("needle"), text), "Ok");
    // An empty expected string is contained in any text, so this panic satisfies it although
    // "needle" would not.
    EXPECT_EQ(outcome(ShouldPanic::with_message(""), other), "Ok");
    // The panic text is quoted and escaped in the message: the inner quotes of say "hay" come out
    // as \".
    EXPECT_EQ(outcome(ShouldPanic::with_message("needle"), other),
              "FailedWithMessage: panic did not contain expected string\n      panic message: \"say \\\"hay\\\"\"\n "
              "expected substring: \"needle\"");
    // A value without text cannot be searched for the substring, so the message names its type
    // instead. Plain should-panic accepted the same value above.
    EXPECT_EQ(outcome(ShouldPanic::with_message("needle"), value),
              "FailedWithMessage: expected panic with string value,\n found non-string value: `int`\n     expected "
              "substring: \"needle\"");

    CaseDescriptor nowhere = descriptor(ShouldPanic::yes());
    nowhere.source_path = "";
    EXPECT_EQ(describe(caserunner::determine_outcome(nowhere, returned, std::nullopt, std::nullopt)),
              "FailedWithMessage: test did not panic as expected");
}

TEST(Outcome, TimeLimitsAtTheirExactBoundaries) {
    caserunner::CaseTimeSettings settings;
    settings.fail_on_excess = true;
    const CaseDescriptor d = descriptor(ShouldPanic::no());
    // Captures settings by reference, so later changes to fail_on_excess take effect in calls made
    // after them.
    const auto at = [&](std::chrono::nanoseconds t) {
        return describe(caserunner::determine_outcome(d, CaseEnding{}, settings, t));
    };
    // Limits are inclusive: the default critical limit of 1000 ms is exceeded at exactly 1000 ms,
    // while 999 ms is still a pass that merely classifies as Warn. The warn limit behaves the same
    // way at 500 and 499 ms.
    EXPECT_EQ(at(1000ms), "TimeLimitExceeded");
    EXPECT_EQ(at(999ms), "Ok");
    EXPECT_EQ(caserunner::classify_time(d, 999ms, settings), caserunner::TimeClass::Warn);
    EXPECT_EQ(caserunner::classify_time(d, 500ms, settings), caserunner::TimeClass::Warn);
    EXPECT_EQ(caserunner::classify_time(d, 499ms, settings), caserunner::TimeClass::Normal);
    // Only a pass can turn into a time failure, and only under --ensure-time.
    EXPECT_EQ(describe(caserunner::determine_outcome(d, CaseEnding{true, true, "x", ""}, settings, 2s)), "Failed");
    settings.fail_on_excess = false;
    // Two seconds is past the critical limit, but without fail_on_excess the classification does
    // not change the outcome.
    EXPECT_EQ(at(2s), "Ok");
    // Unknown kinds use 60 s / 120 s whatever the settings.
    const CaseDescriptor unknown = descriptor(ShouldPanic::no(), caserunner::CaseKind::Unknown);
    EXPECT_EQ(caserunner::classify_time(unknown, 59s, settings), caserunner::TimeClass::Normal);
    EXPECT_EQ(caserunner::classify_time(unknown, 60s, settings), caserunner::TimeClass::Warn);
    EXPECT_EQ(caserunner::classify_time(unknown, 120s, settings), caserunner::TimeClass::Critical);

    // Limits across the whole unsigned 64-bit range of milliseconds.
    using caserunner::Milliseconds;
    // Overwrites the integration limits in the shared settings and leaves them there, so checks
    // after a call see the limits of that last call.
    const auto classify = [&](std::chrono::nanoseconds t, std::uint64_t warn, std::uint64_t critical) {
        settings.integration = {Milliseconds(warn), Milliseconds(critical)};
        return caserunner::classify_time(d, t, settings);
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // 10^13 ms is 10^19 ns, more than the roughly 9.22 * 10^18 a signed 64-bit nanosecond count
    // holds. Converted to nanoseconds it would wrap to a negative limit, and even 0 ns would count
    // as Critical.
    EXPECT_EQ(classify(0ns, 500, 10'000'000'000'000), caserunner::TimeClass::Normal);
    EXPECT_EQ(classify(600ms, 500, 10'000'000'000'000), caserunner::TimeClass::Warn);
    // The largest millisecond value times 10^6 wraps to -10^6 ns, which zero elapsed time would
    // already have passed.
    EXPECT_EQ(classify(0ns, 1, kMax), caserunner::TimeClass::Normal);
    EXPECT_EQ(classify(std::chrono::nanoseconds::max(), 1, kMax), caserunner::TimeClass::Warn);
    // 2^63 ms times 10^6 is a multiple of 2^64, so a wrapped product would be a warn limit of 0
    // and give Warn here instead of Normal.
    EXPECT_EQ(classify(std::chrono::nanoseconds::max(), std::uint64_t{1} << 63, kMax), caserunner::TimeClass::Normal);
    // The largest limit a nanosecond count can reach, and the one just past it.
    const std::uint64_t reachable = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count()) / 1'000'000;
    EXPECT_EQ(classify(std::chrono::nanoseconds::max(), reachable, reachable), caserunner::TimeClass::Critical);
    EXPECT_EQ(classify(std::chrono::nanoseconds::max(), reachable + 1, reachable + 1), caserunner::TimeClass::Normal);
    // A limit of zero is reached by zero elapsed time, again because the comparison is inclusive.
    EXPECT_EQ(classify(0ns, 0, 0), caserunner::TimeClass::Critical);
    settings.fail_on_excess = true;
    // Relies on the 0/0 limits that the preceding classify call left in settings.
    EXPECT_EQ(describe(caserunner::determine_outcome(d, CaseEnding{}, settings, 0ns)), "TimeLimitExceeded");
    settings.integration = {Milliseconds(500), Milliseconds(10'000'000'000'000)};
    // The same oversized limit as above, now through determine_outcome: a wrapped value would turn
    // this pass into a time failure.
    EXPECT_EQ(describe(caserunner::determine_outcome(d, CaseEnding{}, settings, 0ns)), "Ok");
}

// Records the events of a run as one letter each: s(tarted), l(ong), r(esult).
class Recorder final : public caserunner::ExecutionEvents {
public:
    // Returning nullopt reports that the event was written without error, so the run goes on.
    // Nothing in this class locks, so it depends on execute delivering events one at a time even
    // with several workers.
    caserunner::IoResult case_started(const caserunner::SelectedCase& c) override {
        trace += "s:" + std::string(c.descriptor.name) + " ";
        return std::nullopt;
    }
    caserunner::IoResult case_running_long(const caserunner::SelectedCase& c) override {
        trace += "l:" + std::string(c.descriptor.name) + " ";
        return std::nullopt;
    }
    // The name goes into the trace before the case is moved into results, since its contents must
    // not be relied on after the move.
    caserunner::IoResult case_finished(caserunner::CompletedCase c) override {
        trace += "r:" + std::string(c.descriptor.name) + " ";
        results.push_back(std::move(c));
        return std::nullopt;
    }
    // Each event adds a letter, a colon, the name and a space, so tests can compare a whole run as
    // one string, trailing space included.
    std::string trace;
    // Kept in the order the results arrive, which equals the input order when there is one worker.
    std::vector<caserunner::CompletedCase> results;
};

// Atomic because case bodies may run on several worker threads at once. A test that checks the
// count must reset it first, as other tests use the same body.
std::atomic<int> g_runs{0};

// A case body returns nullopt to pass or a text to fail; this one counts how many bodies really
// ran.
std::optional<std::string> counts_a_run() {
    ++g_runs;
    return std::nullopt;
}
// Joining the child before returning fixes the write order, which makes the exact text "out err
// child" testable.
std::optional<std::string> prints() {
    std::cout << "out ";
    std::cerr << "err ";
    // start_thread ties the child to the running case, so its output ends up in the same buffer as
    // the output of the parent.
    std::thread child = caserunner::start_thread([] { std::cout << "child"; });
    child.join();
    return std::nullopt;
}
// abort_with does not return, so no return statement is needed. The report names this file as the
// place of the abort, not the declared location of the case.
std::optional<std::string> aborts() { caserunner::support::abort_with("broken"); }
std::optional<std::string> returns_failure() { return "a failure text"; }
std::optional<std::string> sleeps() {
    std::this_thread::sleep_for(300ms);
    return std::nullopt;
}

// The name comes in as a view. Callers pass literals or elements of static vectors, so the
// characters outlive the cases, including those still running after execute returns. Location 7:3
// is what the report of a returned failure is expected to show.
caserunner::SelectedCase make_case(std::size_t id, std::string_view name, caserunner::CaseFunction body, bool ignore = false) {
    CaseDescriptor d;
    d.name = name;
    d.ignore = ignore;
    d.source_path = "tests/probe.cpp";
    d.start_line = 7;
    d.start_col = 3;
    d.kind = caserunner::CaseKind::Integration;
    d.entry = caserunner::CaseEntry::of_case(body);
    return {id, d};
}

// Runs the cases as the run core does: the worker count resolved once.
caserunner::IoResult run(std::span<const caserunner::SelectedCase> cases, const caserunner::RunnerOptions& options,
                     caserunner::ExecutionEvents& events,
                     std::chrono::milliseconds notice_after = caserunner::kLongRunningNotice) {
    caserunner::ExecutionLimits limits;
    limits.notice_after = notice_after;
    return caserunner::execute(cases, options, caserunner::worker_count(options), events, limits);
}

// Sets just the thread count and leaves the other options at their defaults; tests add fail_fast,
// time settings and the like on top.
caserunner::RunnerOptions workers(std::size_t count) {
    caserunner::RunnerOptions options;
    options.test_threads = count;
    return options;
}

// An ignored case still gets both a start and a result event, but its body does not run: three
// cases give six events and two runs.
TEST(Execute, OneWorkerRunsStrictlyInOrderAndSkipsIgnoredCases) {
    g_runs = 0;
    const std::vector<caserunner::SelectedCase> cases = {make_case(0, "a", counts_a_run), make_case(1, "b", counts_a_run, true),
                                                     make_case(2, "c", counts_a_run)};
    Recorder recorder;
    // The result is an optional error, so false means that the run finished without an I/O error.
    EXPECT_FALSE(run(cases, workers(1), recorder));
    EXPECT_EQ(recorder.trace, "s:a r:a s:b r:b s:c r:c ");
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(recorder.results[1].outcome.kind, CaseOutcome::Kind::Ignored);
    EXPECT_FALSE(recorder.results[1].exec_time);
    EXPECT_EQ(recorder.results[1].output, "");

    caserunner::RunnerOptions benchmarks_only = workers(1);
    benchmarks_only.run_cases = false;
    Recorder none;
    EXPECT_FALSE(run(cases, benchmarks_only, none));
    // Still 2 from the first run: with run_cases off, no body was executed.
    EXPECT_EQ(g_runs, 2);
    for (const auto& r : none.results) EXPECT_EQ(r.outcome.kind, CaseOutcome::Kind::Ignored);
}

TEST(Execute, CaptureCollectsTheCaseAndItsThreadsInWriteOrder) {
    // Must come before the run, so that what the bodies write to cout and cerr goes to the buffer
    // of their case.
    caserunner::install_stream_routing();
    const std::vector<caserunner::SelectedCase> cases = {make_case(0, "printer", prints), make_case(1, "aborter", aborts),
                                                     make_case(2, "returner", returns_failure)};
    caserunner::RunnerOptions options = workers(1);
    // With time settings present, a case that ran carries its execution time, which is checked
    // below.
    options.time_settings = caserunner::CaseTimeSettings{};
    Recorder recorder;
    EXPECT_FALSE(run(cases, options, recorder));
    EXPECT_EQ(recorder.results[0].output, "out err child");
    EXPECT_EQ(recorder.results[0].outcome.kind, CaseOutcome::Kind::Ok);
    EXPECT_TRUE(recorder.results[0].exec_time);
    // The thread id, line and column are matched as any digits because they vary between runs and
    // edits; the note line is optional.
    EXPECT_TRUE(std::regex_match(recorder.results[1].output,
                                 std::regex("\nthread 'aborter' \\([0-9]+\\) panicked at tests/execution_test.cpp:[0-9]+:[0-9]+:\n"
                                            "broken\n(note: .*\n)?")))
        << recorder.results[1].output;
    EXPECT_EQ(recorder.results[1].outcome.kind, CaseOutcome::Kind::Failed);
    // A returned failure text counts as an abort with that text, reported
    // at the case's declaration.
    EXPECT_EQ(recorder.results[2].outcome.kind, CaseOutcome::Kind::Failed);
    EXPECT_TRUE(std::regex_match(recorder.results[2].output,
                                 std::regex("\nthread 'returner' \\([0-9]+\\) panicked at tests/probe.cpp:7:3:\n"
                                            "a failure text\n(note: .*\n)?")))
        << recorder.results[2].output;
}

// The failure of c is still reported, then the run ends without an error and d gets no start
// event.
TEST(Execute, FailFastStopsAfterTheThirdCaseFails) {
    const std::vector<caserunner::SelectedCase> cases = {make_case(0, "a", counts_a_run), make_case(1, "b", counts_a_run),
                                                     make_case(2, "c", returns_failure), make_case(3, "d", counts_a_run)};
    caserunner::RunnerOptions options = workers(1);
    options.fail_fast = true;
    Recorder recorder;
    EXPECT_FALSE(run(cases, options, recorder));
    EXPECT_EQ(recorder.trace, "s:a r:a s:b r:b s:c r:c ");
}

TEST(Execute, ALongCaseIsAnnouncedOnceWithSeveralWorkers) {
    // The case sleeps three times the notice interval: one notice, and only
    // with more than one worker.
    const std::vector<caserunner::SelectedCase> cases = {make_case(0, "slow", sleeps)};
    Recorder several;
    EXPECT_FALSE(run(cases, workers(2), several, 100ms));
    // The case sleeps 300 ms against a notice interval of 100 ms, so a repeating notice would show
    // up as further l entries.
    EXPECT_EQ(several.trace, "s:slow l:slow r:slow ");

    Recorder one;
    EXPECT_FALSE(run(cases, workers(1), one, 100ms));
    EXPECT_EQ(one.trace, "s:slow r:slow ");
}

TEST(Execute, FourWorkersStartFourThenOnePerResult) {
    std::vector<caserunner::SelectedCase> cases;
    // Static, so that the views held by the descriptors stay valid for as long as a case could use
    // them.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < 10; ++i) n.push_back("case" + std::to_string(i));
        return n;
    }();
    for (std::size_t i = 0; i < names.size(); ++i) cases.push_back(make_case(i, names[i], counts_a_run));
    Recorder recorder;
    EXPECT_FALSE(run(cases, workers(4), recorder));
    std::string pattern;
    // Takes the letter before each colon, reducing the trace to its event kinds. This works
    // because the names hold no colon; which case finishes first is left open.
    for (std::size_t pos = 0; (pos = recorder.trace.find(':', pos)) != std::string::npos; ++pos)
        pattern += recorder.trace[pos - 1];
    // Four starts fill the workers, each of the next six results frees a place for one more start,
    // and the last four results find nothing left to start: 4 + 6 starts and 6 + 4 results.
    EXPECT_EQ(pattern, "ssss" "rsrsrsrsrsrs" "rrrr");
}

// Cases that an early ending abandons finish after execute has returned; what
// they touch must still be theirs. Each case thread counts its own exit, which
// comes after it has sent its result.
std::atomic<bool> g_release{false};
std::atomic<int> g_exited{0};
struct CountsThreadExit {
    ~CountsThreadExit() { ++g_exited; }
};
std::optional<std::string> waits_for_release() {
    // Constructed when the case thread first gets here and destroyed when that thread exits, which
    // is later than the return of this function.
    thread_local CountsThreadExit exit_counter;
    (void)exit_counter;
    while (!g_release) std::this_thread::sleep_for(1ms);
    // Runs after execute has returned, so it exercises a buffer that must outlive the run.
    std::cout << "late output\n";
    return std::nullopt;
}

// Overwrites the stack below the caller, where execute's frame was.
[[gnu::noinline]] void scribble_stack() {
    volatile unsigned char junk[256 * 1024];
    for (auto& byte : junk) byte = 0xA5;
}

// Starts succeed but the first result returns an error, which forces execute to end early while
// other cases are still waiting.
class FailingRecorder final : public caserunner::ExecutionEvents {
public:
    caserunner::IoResult case_started(const caserunner::SelectedCase&) override { return std::nullopt; }
    caserunner::IoResult case_running_long(const caserunner::SelectedCase&) override { return std::nullopt; }
    caserunner::IoResult case_finished(caserunner::CompletedCase) override { return caserunner::IoError{EPIPE}; }
};

TEST(Execute, CasesAbandonedByAnEarlyEndingFinishSafelyAfterwards) {
    caserunner::install_stream_routing();
    // Abandoned threads may still read their names after the run, so the strings must not live in
    // a scope that ends with it. Eighty names exceed the largest worker count of 64, so there are
    // enough cases to keep every worker busy.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < 80; ++i) n.push_back("waits" + std::to_string(i));
        return n;
    }();
    for (const bool by_io_error : {false, true}) {
        for (const std::size_t w : {2u, 8u, 64u}) {
            SCOPED_TRACE(testing::Message() << "W=" << w << (by_io_error ? " io error" : " fail-fast"));
            // Both can be reset here because the previous round waited for its threads to exit; a
            // straggler would otherwise be counted in this round.
            g_release = false;
            g_exited = 0;
            {
                // The inner block destroys the cases, options and recorder before the waiting
                // threads are released, so any use of them afterwards would be a use of dead
                // objects.
                std::vector<caserunner::SelectedCase> cases = {make_case(0, "fails", returns_failure)};
                for (std::size_t i = 1; i < names.size(); ++i) cases.push_back(make_case(i, names[i], waits_for_release));
                caserunner::RunnerOptions options = workers(w);
                options.fail_fast = true;
                if (by_io_error) {
                    FailingRecorder failing;
                    EXPECT_TRUE(run(cases, options, failing));
                } else {
                    Recorder recorder;
                    EXPECT_FALSE(run(cases, options, recorder));
                    // "r:fails " is 8 characters long: the failing result must be the last event,
                    // with no later start or result.
                    EXPECT_EQ(recorder.trace.substr(recorder.trace.size() - 8), "r:fails ");
                }
            }
            // The order matters: execute has returned, its old stack area is overwritten, and then
            // the waiting cases may continue.
            scribble_stack();
            g_release = true;
            // The deadline turns a thread that does not exit into a failed expectation instead of
            // a test that hangs.
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            while (g_exited < static_cast<int>(w) - 1 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(1ms);
            // Of the w cases started, one failed and the others waited, so w - 1 exits are
            // expected: 1, 7 and 63 for 2, 8 and 64 workers.
            EXPECT_EQ(g_exited, static_cast<int>(w) - 1);
        }
    }
}

// Each case starts 50 threads that all print; with several such cases at
// once, every line lands in the buffer of the case that started its thread.
template <int Case>
std::optional<std::string> fifty_printing_threads() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 50; ++t)
        threads.push_back(caserunner::start_thread([t] {
            // One write per line: separate writes of threads interleave.
            std::cout << ("case" + std::to_string(Case) + " thread" + std::to_string(t) + "\n");
        }));
    // Joining all threads ensures every line has been written before the case returns and its
    // output is collected.
    for (std::thread& thread : threads) thread.join();
    return std::nullopt;
}

TEST(Execute, EveryLineOfFiftyThreadsLandsInItsOwnCase) {
    caserunner::install_stream_routing();
    const std::vector<caserunner::SelectedCase> cases = {
        make_case(0, "c0", fifty_printing_threads<0>), make_case(1, "c1", fifty_printing_threads<1>),
        make_case(2, "c2", fifty_printing_threads<2>), make_case(3, "c3", fifty_printing_threads<3>),
        make_case(4, "c4", fifty_printing_threads<4>), make_case(5, "c5", fifty_printing_threads<5>)};
    // One worker runs the cases one after another, two overlap some of them, and eight leave room
    // for all six, with up to 300 printing threads.
    for (const std::size_t w : {1u, 2u, 8u}) {
        Recorder recorder;
        EXPECT_FALSE(run(cases, workers(w), recorder));
        ASSERT_EQ(recorder.results.size(), cases.size());
        for (const caserunner::CompletedCase& c : recorder.results) {
            std::vector<std::string> lines;
            std::istringstream in(c.output);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            // Threads print in any order, so both lists are sorted the same way. Comparing them
            // whole still exposes a missing, doubled, torn or foreign line.
            std::sort(lines.begin(), lines.end());
            std::vector<std::string> expected;
            // Case "c3" must hold "case3 thread0" to "case3 thread49"; dropping the first letter
            // of its name yields the number.
            for (int t = 0; t < 50; ++t) expected.push_back("case" + std::string(c.descriptor.name.substr(1)) + " thread" + std::to_string(t));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(lines, expected) << "W=" << w << " " << c.descriptor.name;
        }
    }
}

TEST(Execute, WorkerCount) {
    EXPECT_EQ(caserunner::worker_count(workers(3)), 3u);
    EXPECT_GE(caserunner::worker_count(caserunner::RunnerOptions{}), 1u);
    // hardware_concurrency may return 0 when the count is unknown, so the bound is raised to at
    // least 1.
    EXPECT_LE(caserunner::worker_count(caserunner::RunnerOptions{}), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Processors, CgroupQuotas) {
    EXPECT_EQ(caserunner::quota_from_cpu_max("200000 100000\n"), 2u);
    // Quota divided by period is rounded up: 1.5 processors count as 2, and 0.5 below counts as 1.
    EXPECT_EQ(caserunner::quota_from_cpu_max("150000 100000"), 2u);
    EXPECT_EQ(caserunner::quota_from_cpu_max("50000 100000"), 1u);
    EXPECT_EQ(caserunner::quota_from_cpu_max("max 100000\n"), std::nullopt);
    EXPECT_EQ(caserunner::quota_from_cpu_max(""), std::nullopt);
    // A quota of zero is treated as no quota, so it cannot lead to zero workers.
    EXPECT_EQ(caserunner::quota_from_cpu_max("0 100000"), std::nullopt);
    // In the two-file form a quota of -1 means unlimited, as "max" does in the one-line form.
    EXPECT_EQ(caserunner::quota_from_cfs("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(caserunner::quota_from_cfs("400000\n", "100000\n"), 4u);
    EXPECT_EQ(caserunner::quota_from_cfs("x", "100000"), std::nullopt);

    const std::string_view v1 = "9:name=systemd:/\n2:cpuacct:/\n1:cpu,cpuacct:/docker/abc\n0::/\n";
    // Controllers are compared as whole names within the comma-separated list, so "cpuacct" on the
    // second line does not match and "cpu,cpuacct" on the third does.
    EXPECT_EQ(caserunner::cgroup_path(v1, "cpu"), "/docker/abc");
    // An empty controller selects the entry whose controller list is empty, here "0::/". Asking
    // that kind of entry for "cpu" gives nothing, as checked below.
    EXPECT_EQ(caserunner::cgroup_path(v1, ""), "/");
    EXPECT_EQ(caserunner::cgroup_path("0::/user.slice/run.scope\n", ""), "/user.slice/run.scope");
    EXPECT_EQ(caserunner::cgroup_path("0::/x\n", "cpu"), std::nullopt);
    EXPECT_EQ(caserunner::cgroup_path("garbage", ""), std::nullopt);
}

}  // namespace

namespace {

// An abort nothing can catch: the captured output comes out first, then the
// report, and the process ends.
TEST(CaptureSafeguards, UncaughtAbortWritesTheBufferThenTheReport) {
    // This style runs the death test in a freshly started copy of the test program, which avoids
    // forking with threads left over from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // one stream shows the order
            caserunner::install_capture_safeguards();
            caserunner::set_thread_name("doomed");
            const auto context = std::make_shared<caserunner::CaseContext>(0, caserunner::CaseDescriptor{}, true);
            const caserunner::CaseScope scope(context.get());
            std::cout << "captured so far\n";
            try {
                // The abort travels as an exception, so the handler receives it and calls
                // terminate while it is still the current one. The process must then die by
                // SIGABRT.
                caserunner::support::abort_with("cannot be caught");
            } catch (...) {
                std::terminate();
            }
        },
        ::testing::KilledBySignal(SIGABRT),
        "captured so far\n\nthread 'doomed' \\([0-9]+\\) panicked at tests/execution_test.cpp:[0-9]+:[0-9]+:\n"
        "cannot be caught\n");
}

}  // namespace
