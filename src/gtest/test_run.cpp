// One test as a case of the runner: the suite's and the environments' set-up
// once per process, the fixture's life, the verdict from what the test's
// assertions recorded.
#include <cxxabi.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <chrono>

#include "caserunner/skip.hpp"
#include "gtest/registry.hpp"
#include "runner/front_end.hpp"

namespace caserunner::gtest {

namespace {

std::mutex g_environment_mutex;
std::atomic<int> g_tests_running{0};
// The environments' set-up in this process, under g_environment_mutex.
PhaseRun g_environment_phase;
// The phase the calling thread runs (a set-up or tear-down of a suite or
// an environment), whose outcomes are not the running test's.
thread_local PhaseRun* t_phase = nullptr;

// Whose a property recorded on the calling thread is: the test's, its
// suite's (in the suite's set-up or tear-down) or the run's (in an
// environment's set-up).
enum class PropertyScope : unsigned char { Test, Suite, Run };
thread_local PropertyScope t_scope = PropertyScope::Test;

struct InPhase {
    InPhase(PhaseRun& phase, PropertyScope scope) noexcept : previous(t_phase), previous_scope(t_scope) {
        t_phase = &phase;
        t_scope = scope;
    }
    ~InPhase() {
        t_phase = previous;
        t_scope = previous_scope;
    }
    InPhase(const InPhase&) = delete;
    InPhase& operator=(const InPhase&) = delete;
    PhaseRun* previous;
    PropertyScope previous_scope;
};
PhaseRun g_unheeded_phase;  // the tear-downs': their skips skip nothing

// Counts the test as running while alive.
struct Running {
    Running() noexcept { ++g_tests_running; }
    ~Running() { --g_tests_running; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};
bool g_environments_set_up = false;

bool fatal_or_skipped(const TestRun& run) {
    const std::lock_guard lock(run_mutex());
    return run.fatal || run.skipped;
}

// Runs one step of the test; an exception it lets out is the test's
// failure, as GoogleTest reports it, and stops the test.
template <class Step>
bool guarded(Step&& step, const char* where) {
    try {
        step();
        return true;
    } catch (const Skipped& skipped) {
        record(Severity::Skip, "unknown file", -1, skipped.reason());
    } catch (const std::exception& error) {
        record(Severity::Fatal, "unknown file", -1,
               std::string("C++ exception with description \"") + error.what() + "\" thrown in " + where + ".");
    } catch (...) {
        // Thread cancellation and pthread_exit unwind with no C++ type:
        // the thread must go on unwinding.
        if (abi::__cxa_current_exception_type() == nullptr) throw;
        record(Severity::Fatal, "unknown file", -1, std::string("Unknown C++ exception thrown in ") + where + ".");
    }
    return false;
}

// A test's time limit charges it for its own time only: the set-ups and
// tear-downs that run inside it, once for every test of the process, are
// the suite's and the environments' (front_end::UnchargedPhase).
// A test that waits for another test's set-up is not charged for the wait.
// Why the tests after a set-up do not run, or nothing: a skip there (its
// message), or a fatal failure.
struct Stop {
    std::string reason;
    TestPart part;  // the skip the report shows for each test it stops
};
std::optional<Stop> stopped_by(const PhaseRun& phase, const std::string& what) {
    if (phase.fatal) return Stop{what + " failed", {TestPart::Kind::Skip, "", -1, what + " failed"}};
    if (phase.skipped) return Stop{phase.skip_message, phase.skip};
    return std::nullopt;
}

// The environments are set up once in each process, before its first test;
// what stops them stops every test of the process, as under GoogleTest.
std::optional<Stop> set_up_environments() {
    if (Registry::get().environments.empty()) return std::nullopt;
    const front_end::UnchargedPhase phase("the environments' SetUp()");
    const std::lock_guard lock(g_environment_mutex);
    if (!g_environments_set_up) {
        g_environments_set_up = true;
        const InPhase in(g_environment_phase, PropertyScope::Run);
        for (const auto& environment : Registry::get().environments) {
            guarded([&] { environment->SetUp(); }, "the environment's SetUp()");
            if (g_environment_phase.fatal || g_environment_phase.skipped) break;
        }
    }
    return stopped_by(g_environment_phase, "the global environment's SetUp()");
}

std::optional<Stop> set_up_suite(Suite& suite) {
    if (suite.hooks.set_up == nullptr) {
        const std::lock_guard lock(suite.mutex);
        suite.set_up = true;
        return std::nullopt;
    }
    const front_end::UnchargedPhase phase("SetUpTestSuite() of " + suite.name);
    const std::lock_guard lock(suite.mutex);
    if (!suite.set_up) {
        suite.set_up = true;
        const InPhase in(suite.set_up_phase, PropertyScope::Suite);
        guarded(suite.hooks.set_up, "SetUpTestSuite()");
    }
    return stopped_by(suite.set_up_phase, "SetUpTestSuite() of " + suite.name);
}

void tear_down_suite(Suite& suite) {
    if (suite.hooks.tear_down == nullptr) {
        const std::lock_guard lock(suite.mutex);
        if (suite.set_up) suite.torn_down = true;
        return;
    }
    const front_end::UnchargedPhase phase("TearDownTestSuite() of " + suite.name);
    const std::lock_guard lock(suite.mutex);
    if (!suite.set_up || suite.torn_down) return;
    suite.torn_down = true;
    const InPhase in(g_unheeded_phase, PropertyScope::Suite);
    guarded(suite.hooks.tear_down, "TearDownTestSuite()");
}

// "1 failure, at a.cpp:3" / "3 failures, at a.cpp:3, a.cpp:5 and b.cpp:9"
std::string verdict_text(const std::vector<std::string>& sites) {
    constexpr std::size_t kShown = 10;
    std::string text = std::to_string(sites.size()) + (sites.size() == 1 ? " failure, at " : " failures, at ");
    const std::size_t shown = std::min(sites.size(), kShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += (i + 1 == shown && shown == sites.size()) ? " and " : ", ";
        text += sites[i];
    }
    if (shown < sites.size()) text += " and " + std::to_string(sites.size() - shown) + " more";
    return text;
}

}  // namespace

namespace {

// The test's phases, each guarded: set-ups once per process, then the
// fixture's life.
void run_phases(TestEntry* entry, TestRun& run) {
    {
        const std::lock_guard lock(run_mutex());
        entry->run = &run;
    }
    reset_death_count();
    std::optional<Stop> stopped = set_up_environments();
    if (!stopped) stopped = set_up_suite(*entry->suite);
    if (stopped) {
        // Not run: skipped, as GoogleTest does (a failed set-up fails the run).
        const std::lock_guard lock(run_mutex());
        run.skipped = true;
        run.skip_message = stopped->reason;
        run.record.parts.push_back(stopped->part);
        // Said in the test's own block of the console.
        write_out(stopped->part.location() + ": Skipped\n" + stopped->part.message + "\n");
        return;
    }
    if (!fatal_or_skipped(run)) {
        // The test's time is its fixture's life, as GoogleTest counts it.
        const auto wall = std::chrono::system_clock::now();
        const auto start = std::chrono::steady_clock::now();
        struct Timed {
            TestRun& run;
            std::chrono::steady_clock::time_point start;
            ~Timed() {
                const auto elapsed = std::chrono::steady_clock::now() - start;
                const std::lock_guard lock(run_mutex());
                run.record.elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
            }
        } timed{run, start};
        {
            const std::lock_guard lock(run_mutex());
            run.record.ran = true;
            run.record.start_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
        }
        std::unique_ptr<::testing::Test> test;
        if (guarded([&] { test.reset(entry->make()); }, "the test fixture's constructor") && test) {
            bool set_up = guarded([&] { TestAccess::set_up(*test); }, "SetUp()");
            if (set_up && !fatal_or_skipped(run)) guarded([&] { TestAccess::body(*test); }, "the test body");
            guarded([&] { TestAccess::tear_down(*test); }, "TearDown()");
            guarded([&] { test.reset(); }, "the test fixture's destructor");
        }
    }
}

}  // namespace

void run_solo(TestEntry& entry) {
    set_solo_entry(&entry);
    TestRun run;
    run_phases(&entry, run);
}

int tests_running() noexcept { return g_tests_running.load(); }

std::optional<std::string> run_test_case() {
    const Running running;
    TestEntry* entry = current_entry();
    TestRun run;
    run_phases(entry, run);
    bool last_of_suite = false;
    {
        Suite& suite = *entry->suite;
        const std::lock_guard lock(suite.mutex);
        if (suite.to_run > 0) last_of_suite = --suite.to_run == 0;
    }
    if (last_of_suite) tear_down_suite(*entry->suite);

    // Threads the test started may still record: from here on they find no run.
    std::unique_lock lock(run_mutex());
    entry->run = nullptr;
    TestAccess::settle(*entry->info, run);
    (void)front_end::set_case_detail(encode(run.record));
    if (!run.failure_sites.empty()) return verdict_text(run.failure_sites);
    if (run.skipped) {
        std::string reason = std::move(run.skip_message);
        lock.unlock();
        throw Skipped(std::move(reason));
    }
    return std::nullopt;
}

void record_property(const std::string& key, const std::string& value) {
    TestEntry* entry = current_entry();
    if (entry == nullptr) return;
    const std::lock_guard lock(run_mutex());
    if (TestRun* run = entry->run) {
        switch (t_scope) {
            case PropertyScope::Test: set_property(run->record.properties, key, value); break;
            case PropertyScope::Suite: set_property(run->record.suite_properties, key, value); break;
            case PropertyScope::Run: set_property(run->record.run_properties, key, value); break;
        }
    }
}

bool record_in_phase(Severity severity, const char* file, int line, std::string_view text, const std::string& shown) {
    PhaseRun* phase = t_phase;
    if (phase == nullptr) return false;
    switch (severity) {
        case Severity::Success: return true;
        case Severity::Skip:
            if (!phase->skipped) {
                phase->skip_message = std::string(text);
                phase->skip = {TestPart::Kind::Skip, file != nullptr && line >= 0 ? file : "", line, std::string(text)};
            }
            phase->skipped = true;
            break;
        case Severity::Fatal: phase->fatal = true; [[fallthrough]];
        case Severity::NonFatal:
            note_stray_failure(file == nullptr || line < 0 ? std::string("unknown file")
                                                           : std::string(file) + ":" + std::to_string(line));
            break;
    }
    // Seen where it happened, whatever becomes of the test it ran in.
    front_end::write_outside_cases(shown);
    return true;
}

namespace {
// Asked for by an assertion in a static initializer too, before this file's
// own objects are made: made on first use, and never destroyed (a thread
// may fail after the exit handlers ran).
struct StrayFailures {
    std::mutex mutex;
    std::size_t count = 0;
    std::string first;
};
StrayFailures& strays() {
    static StrayFailures* const failures = new StrayFailures;
    return *failures;
}
}  // namespace

void note_stray_failure(const std::string& where) {
    StrayFailures& failures = strays();
    const std::lock_guard lock(failures.mutex);
    if (failures.count++ == 0) failures.first = where;
}

std::optional<std::string> take_stray_failures() {
    StrayFailures& failures = strays();
    const std::lock_guard lock(failures.mutex);
    if (failures.count == 0) return std::nullopt;
    std::string error = std::to_string(failures.count) +
                        (failures.count == 1 ? " assertion failed" : " assertions failed") +
                        " where no test was running (the first at " + failures.first + "); the run fails";
    failures.count = 0;
    return error;
}

std::optional<std::string> finish_process() {
    end_death_test_children();
    Registry& registry = Registry::get();
    // Once the last test has ended, a set-up or tear-down still holding its
    // lock is stuck in a test stopped at its time limit: what it holds is
    // left, never waited for.
    for (auto it = registry.suites.rbegin(); it != registry.suites.rend(); ++it) {
        Suite& suite = **it;
        std::unique_lock held(suite.mutex, std::try_to_lock);
        if (!held) continue;
        const bool due = suite.set_up && !suite.torn_down && suite.hooks.tear_down != nullptr;
        suite.torn_down = suite.set_up;
        held.unlock();
        if (!due) continue;
        const front_end::UnchargedPhase phase("TearDownTestSuite() of " + suite.name);
        guarded(suite.hooks.tear_down, "TearDownTestSuite()");
    }
    {
        std::unique_lock held(g_environment_mutex, std::try_to_lock);
        if (held && g_environments_set_up) {
            const front_end::UnchargedPhase phase("the environments' TearDown()");
            for (auto it = registry.environments.rbegin(); it != registry.environments.rend(); ++it)
                guarded([&] { (*it)->TearDown(); }, "the environment's TearDown()");
        }
    }
    // The next repetition in this process sets up again.
    {
        std::unique_lock held(g_environment_mutex, std::try_to_lock);
        if (held) {
            g_environments_set_up = false;
            g_environment_phase = PhaseRun();
        }
    }
    for (const auto& suite : registry.suites) {
        std::unique_lock held(suite->mutex, std::try_to_lock);
        if (!held) continue;
        suite->set_up = suite->torn_down = false;
        suite->set_up_phase = PhaseRun();
        suite->to_run = suite->in_run;
    }
    // A failure in a teardown above counts here too.
    return take_stray_failures();
}

}  // namespace caserunner::gtest
