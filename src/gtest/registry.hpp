#pragma once
// The tests the program declared, in GoogleTest's order (suites in order of
// their first test, tests in order of declaration), and what one run of a
// test gathers.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "gtest/reports/test_record.hpp"

namespace caserunner::gtest {

struct Suite;

// One run of one test: its failures so far, from any of its threads. Read
// and written under run_mutex(), which also guards TestEntry::run: a thread
// the test started may record while the test ends.
struct TestRun {
    std::vector<std::string> failure_sites;  // "file:line", in order
    bool fatal = false;
    bool nonfatal = false;
    bool skipped = false;
    std::string skip_message;
    TestRecord record;  // for the reports
};

// Keeps a property for the calling thread's test (RecordProperty); outside
// any test, it is kept nowhere.
void record_property(const std::string& key, const std::string& value);

// Hands an outcome to the interceptor of the calling thread, or of every
// thread; false when none takes it.
bool intercepted(Severity severity, const char* file, int line, const std::string& message);

// Into the calling thread's test output (the test's own captured output).
void write_out(const std::string& text);

struct TestEntry {
    ::testing::TestInfo* info = nullptr;
    std::string full_name;  // Suite.Name
    SuiteHooks hooks;
    Factory make;
    std::shared_ptr<const void> parameter;
    Suite* suite = nullptr;
    TestRun* run = nullptr;
};

std::mutex& run_mutex();

// What a set-up or tear-down of an environment or a suite recorded while
// it ran inside the test that started it: its failures fail the run, not
// that test; a fatal failure or a skip in a set-up skips the tests after it.
struct PhaseRun {
    bool fatal = false;
    bool skipped = false;
    std::string skip_message;
    TestPart skip;  // where the skip was, for the tests it skips
};

// Records an outcome into the phase the calling thread runs, if any.
bool record_in_phase(Severity severity, const char* file, int line, std::string_view text, const std::string& shown);

struct Suite {
    std::string name;
    SuiteHooks hooks;
    PhaseRun set_up_phase;
    std::vector<TestEntry*> tests;
    std::mutex mutex;
    bool set_up = false;
    bool torn_down = false;
    std::size_t in_run = 0;  // tests of this suite in the run
    std::size_t to_run = 0;  // of those, not yet finished here
    std::size_t group = 0;   // its number among the suites, from 1
};

struct TestPattern {
    std::string suite;
    std::string name;
    const char* file;
    int line;
    SuiteHooks hooks;
    Factory make;
};

class Registry {
public:
    static Registry& get();

    TestEntry& add(TestDeclaration declaration);
    void note_parameterised_suite(const std::string& suite);
    // Resolves the registrations deferred until the program runs; once.
    void resolve();

    std::deque<TestEntry> tests;  // in declaration order; stable addresses
    // Every full name declared, and each suite by name: registration stays
    // linear in the number of tests.
    std::unordered_set<std::string> full_names;
    std::unordered_map<std::string, Suite*> suite_by_name;
    std::vector<std::unique_ptr<Suite>> suites;  // death-test suites first, then in order of first test
    std::size_t death_suites = 0;
    std::vector<TestPattern> patterns;
    // Value-parameterised suites in order of first appearance, and their
    // instantiations waiting for the program to run.
    std::vector<std::string> parameterised_suites;
    std::unordered_set<std::string> parameterised_suite_names;
    std::vector<std::pair<std::string, std::function<void()>>> deferred;
    std::vector<std::unique_ptr<::testing::Environment>> environments;
    std::vector<std::string> errors;  // declaration errors, reported before the run
    bool resolved = false;
};

// The front-end's reach into the public classes' private parts.
struct TestAccess {
    static ::testing::TestInfo* make_info(const TestDeclaration& declaration);
    static void body(::testing::Test& test) { test.TestBody(); }
    static void set_up(::testing::Test& test) { test.SetUp(); }
    static void tear_down(::testing::Test& test) { test.TearDown(); }
    static void settle(::testing::TestInfo& info, const TestRun& run) {
        info.result_.failed_ = run.fatal || run.nonfatal;
        info.result_.fatal_ = run.fatal;
        info.result_.nonfatal_ = run.nonfatal;
        info.result_.skipped_ = run.skipped;
    }
};

// The test the calling thread works for (a thread it started included).
TestEntry* current_entry();

// A program started again by a death test in the "threadsafe" style: it
// runs one test alone, up to its INDEX-th death test, at FILE:LINE, and
// tells how the statement ended through the descriptor VERDICT.
struct SoloChild {
    bool active = false;
    std::string file;
    int line = 0;
    std::size_t index = 0;
    int verdict = -1;
};
SoloChild& solo_child();
// Reads --gtest_internal_run_death_test's value.
bool read_solo_child(const std::string& value);
// The test ran to its end without reaching the statement.
[[noreturn]] void solo_child_done();
// Death tests are counted per test run.
void reset_death_count();
// Whether this process is a death test's child (either style).
bool in_death_test_child() noexcept;
// Tests running in this process now.
int tests_running() noexcept;
// Runs ENTRY on the calling thread, outside the runner (a solo child).
void run_solo(TestEntry& entry);
void set_solo_entry(TestEntry* entry);

// The runner's case entry for every test.
std::optional<std::string> run_test_case();

// Suite and environment teardowns left once this process ran its last
// test; an error when an assertion failed outside any running test.
std::optional<std::string> finish_process();
// Ends the children of death tests not yet waited for (their tests were
// stopped at the time limit).
void end_death_test_children();

// An assertion that failed where no test was running: it fails the run.
void note_stray_failure(const std::string& where);
// The error that the failures noted since the last call give the run, if any.
std::optional<std::string> take_stray_failures();

}  // namespace caserunner::gtest
