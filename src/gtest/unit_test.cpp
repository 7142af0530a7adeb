// RUN_ALL_TESTS: the declared tests as the runner's case table, the flags as
// its settings; and the listing tools read (--gtest_list_tests).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "caserunner/core.hpp"
#include "caserunner/support/text.hpp"
#include "gtest/flags.hpp"
#include "caserunner/case_directory.hpp"
#include "gtest/registry.hpp"
#include "gtest/reports/reports.hpp"
#include "runner/front_end.hpp"

namespace caserunner::gtest {
namespace {

bool disabled(const TestEntry& test) {
    return std::string_view(test.info->test_suite_name()).starts_with("DISABLED_") ||
           std::string_view(test.info->name()).starts_with("DISABLED_");
}

// The tests of a suite with set-up hooks of its own run together, in
// order, in one worker: its SetUpTestSuite runs once for all of them.
std::size_t suite_group(const CaseDescriptor& descriptor) {
    const auto* test = static_cast<const TestEntry*>(descriptor.context);
    if (test == nullptr || test->suite == nullptr) return 0;
    const Suite& suite = *test->suite;
    if (suite.hooks.set_up == nullptr && suite.hooks.tear_down == nullptr) return 0;
    return suite.group;
}

[[noreturn]] void fail_with(const std::string& message) {
    // Flag values and names come as typed: shown safely, on one line.
    const std::string line = "error: " + support::shown(message) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(1);
}

// A write may take only part of the text: if 4 of 10 bytes go out, the next call starts at byte 4.
// An interrupted call is retried, while a result of zero counts as failure so that the loop cannot
// spin.
bool write_listing(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// GoogleTest's listing: "Suite.\n  Name\n", with the type or value
// parameter after "  # ".
std::string listing(const std::vector<const TestEntry*>& selected) {
    std::string text;
    // A heading is written whenever the suite changes, so the selection must arrive grouped by
    // suite or headings would repeat. The type parameter is read from the suite's first selected
    // test.
    const Suite* suite = nullptr;
    for (const TestEntry* test : selected) {
        if (test->suite != suite) {
            suite = test->suite;
            text += suite->name + ".";
            if (const char* type = test->info->type_param()) text += std::string("  # TypeParam = ") + type;
            text += '\n';
        }
        text += std::string("  ") + test->info->name();
        if (const char* value = test->info->value_param()) text += std::string("  # GetParam() = ") + value;
        text += '\n';
    }
    return text;
}

// Makes the directories a report's path names that do not exist yet, as
// GoogleTest does; what cannot be made, the report's own error names.
void make_parent_directories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string directory = path.substr(0, slash);
        if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
}

// --gtest_output: "xml" or "json", then ":PATH"; a PATH ending in '/' is a
// directory for a file named after the program.
void read_output(const std::string& output, front_end::TableSettings& settings, const std::string& program) {
    if (output.empty()) return;
    const std::size_t colon = output.find(':');
    const std::string kind = output.substr(0, colon);
    if (kind != "xml" && kind != "json")
        fail_with("--gtest_output is `" + output + "`: it takes xml[:PATH] or json[:PATH]");
    std::string path = colon == std::string::npos ? "test_detail." + kind : output.substr(colon + 1);
    if (path.empty()) path = "test_detail." + kind;
    if (path.back() == '/') {
        const std::size_t slash = program.rfind('/');
        path += (slash == std::string::npos ? program : program.substr(slash + 1)) + "." + kind;
    }
    make_parent_directories(path);
    (kind == "xml" ? settings.xml_output_file : settings.json_output_file) = path;
}

// The listing document of --gtest_list_tests with --gtest_output.
void write_listing_document(const std::vector<const TestEntry*>& selected, const std::string& program) {
    front_end::TableSettings paths;
    read_output(::testing::FLAGS_gtest_output, paths, program);
    const bool xml = paths.xml_output_file.has_value();
    const std::optional<std::string>& path = xml ? paths.xml_output_file : paths.json_output_file;
    if (!path) return;
    auto file = OutputFile::create(*path);
    if (const auto* error = std::get_if<IoError>(&file))
        fail_with("cannot create --gtest_output " + *path + ": " + render(*error));
    if (IoResult failed = std::get<OutputFile>(file).write(xml ? xml_listing(selected) : json_listing(selected)))
        fail_with("cannot write --gtest_output " + *path + ": " + render(*failed));
}

std::vector<std::string> translated_flags() {
    std::vector<std::string> args;
    if (::testing::FLAGS_gtest_also_run_disabled_tests) args.emplace_back("--include-ignored");
    const std::string& color = ::testing::FLAGS_gtest_color;
    if (color == "yes" || color == "true" || color == "t" || color == "1") {
        args.emplace_back("--color");
        args.emplace_back("always");
    } else if (color == "no" || color == "false" || color == "f" || color == "0") {
        args.emplace_back("--color");
        args.emplace_back("never");
    } else if (color != "auto") {
        fail_with("--gtest_color is `" + color + "`: it takes yes, no or auto");
    }
    return args;
}

}  // namespace

namespace {

// A failure outside any test after the run has ended (a thread main started,
// main after RUN_ALL_TESTS) still fails the program: when it would end with
// status 0, it ends with the runner's failing status instead, and says why.
void fail_at_exit_after_stray_failures(int status, void*) {
    if (status != 0 || in_death_test_child()) return;
    if (const std::optional<std::string> error = take_stray_failures()) {
        const std::string line = "error: " + *error + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(1);
    }
}

}  // namespace

int run_all_tests() {
    static const bool exit_checked = ::on_exit(&fail_at_exit_after_stray_failures, nullptr) == 0;
    (void)exit_checked;
    Registry& registry = Registry::get();
    CommandLine& line = command_line();
    if (!line.initialised) read_flags(nullptr, nullptr);
    // The help, once (InitGoogleTest printed it already where it ran): no test runs.
    if (line.help) {
        show_help_if_asked();
        return 0;
    }
    registry.resolve();
    if (!line.error.empty()) fail_with(line.error);
    for (const std::string& error : registry.errors) fail_with(error);
    if (!::testing::FLAGS_gtest_internal_run_death_test.empty()) {
        if (!read_solo_child(::testing::FLAGS_gtest_internal_run_death_test))
            fail_with("--gtest_internal_run_death_test is malformed");
        for (const auto& test : registry.tests) {
            if (test.full_name == ::testing::FLAGS_gtest_filter) run_solo(const_cast<TestEntry&>(test));
        }
        solo_child_done();
    }
    if (::testing::FLAGS_gtest_repeat == 0)
        fail_with("--gtest_repeat is 0: the runner repeats a selection a whole number of times, 1 or more (or, "
                  "given a negative number, until a repetition fails)");

    // Suites in order of their first test, tests in declaration order.
    std::vector<const TestEntry*> selected;
    std::size_t filtered_out = 0;
    for (const auto& suite : registry.suites) {
        for (TestEntry* test : suite->tests) {
            if (filter_matches(::testing::FLAGS_gtest_filter, test->full_name)) selected.push_back(test);
            else ++filtered_out;
        }
    }
    if (::testing::FLAGS_gtest_list_tests) {
        if (!write_listing(listing(selected))) fail_with("io error when listing tests");
        write_listing_document(selected, line.program);
        // A listing runs no test: what failed before it (a static
        // initializer) fails a run, not the listing tools read.
        (void)take_stray_failures();
        return 0;
    }

    static std::vector<CaseDescriptor> table;
    table.clear();
    table.reserve(selected.size());
    for (const TestEntry* test : selected) {
        CaseDescriptor d;
        d.name = test->full_name;
        d.ignore = disabled(*test);
        d.source_path = test->info->file();
        d.start_line = d.end_line = static_cast<std::uint32_t>(test->info->line() > 0 ? test->info->line() : 0);
        d.start_col = d.end_col = 1;
        d.kind = CaseKind::Unit;
        d.entry = CaseEntry::of_case(&run_test_case);
        d.context = test;
        table.push_back(d);
    }
    for (const auto& suite : registry.suites) suite->in_run = 0;
    for (const TestEntry* test : selected) ++test->suite->in_run;
    for (const auto& suite : registry.suites) suite->to_run = suite->in_run;

    front_end::TableSettings settings;
    // Real suites share paths and process state: a process of its own for
    // each test at a time, one per processor; on threads, one test at a
    // time unless asked.
    settings.process_isolation_by_default = true;
    settings.default_threads = 1;
    // Repeating forever is repeating until a repetition fails.
    settings.repeat = ::testing::FLAGS_gtest_repeat < 0 ? 0 : static_cast<std::size_t>(::testing::FLAGS_gtest_repeat);
    settings.filtered_out = filtered_out;
    settings.output_setting = "--gtest_output";
    read_output(::testing::FLAGS_gtest_output, settings, line.program);
    settings.fail_fast = ::testing::FLAGS_gtest_fail_fast;
    settings.group_of = &suite_group;
    // TempDir() is the process's, as GoogleTest's is: one per worker.
    settings.directory_per_worker = true;
    for (std::size_t i = 0; i < registry.suites.size(); ++i) registry.suites[i]->group = i + 1;
    if (::testing::FLAGS_gtest_shuffle) {
        // GoogleTest's seeds run from 1 to 99999; 0 asks for one from the clock.
        if (::testing::FLAGS_gtest_random_seed > 0)
            settings.shuffle_seed = static_cast<std::uint64_t>(::testing::FLAGS_gtest_random_seed);
        else settings.shuffle = true;
    }
    // RUN_ALL_TESTS returns, 0 or 1, as GoogleTest's does.
    settings.failing_status = 1;
    settings.returns = true;
    // GoogleTest's console and report files; the runner's stay a --format away.
    settings.console_reporter = &make_console_report;
    settings.xml_reporter = &make_xml_report;
    settings.json_reporter = &make_json_report;
    settings.quiet_returned_failures = true;
    front_end::set_after_last_case(&finish_process);
    front_end::set_outside_failures(&take_stray_failures);

    static std::vector<std::string> args;
    args.clear();
    args.push_back(line.program);
    for (std::string& arg : translated_flags()) args.push_back(std::move(arg));
    for (const std::string& arg : line.runner_args) args.push_back(arg);
    static std::vector<std::string_view> views;
    views.assign(args.begin(), args.end());
    bool only_ignored = false;
    settings.only_ignored = &only_ignored;
    const int status = front_end::run_case_table(table, views, settings);
    if (status != 0) return status;
    if (only_ignored && !console_report_made()) {
        // GoogleTest's mark of a skipped run, which test drivers look for
        // (CTest's gtest_discover_tests does), where the runner's console
        // report has none; after the report, on stderr.
        const std::string note = "[  SKIPPED ] every selected test was skipped or disabled\n";
        (void)!::write(STDERR_FILENO, note.data(), note.size());
    }
    return 0;
}

}  // namespace caserunner::gtest

namespace testing {

void InitGoogleTest(int* argc, char** argv) {
    ::caserunner::gtest::read_flags(argc, argv);
    ::caserunner::gtest::show_help_if_asked();
    ::caserunner::gtest::Registry::get().resolve();
}

void InitGoogleTest() {
    int argc = 0;
    ::caserunner::gtest::read_flags(&argc, nullptr);
    ::caserunner::gtest::show_help_if_asked();
    ::caserunner::gtest::Registry::get().resolve();
}

UnitTest* UnitTest::GetInstance() {
    static UnitTest instance;
    return &instance;
}

const TestInfo* UnitTest::current_test_info() const {
    const ::caserunner::gtest::TestEntry* entry = ::caserunner::gtest::current_entry();
    return entry != nullptr ? entry->info : nullptr;
}

// This is the flag as given: when shuffling without a positive seed, it does not tell which seed
// the runner used.
int UnitTest::random_seed() const { return FLAGS_gtest_random_seed; }

int UnitTest::total_test_count() const {
    ::caserunner::gtest::Registry::get().resolve();
    // Counts every registered test, whatever the filter says and with disabled ones included.
    // Without the resolve() above, parameterised tests could be missing.
    return static_cast<int>(::caserunner::gtest::Registry::get().tests.size());
}

int UnitTest::Run() { return ::caserunner::gtest::run_all_tests(); }

Environment* AddGlobalTestEnvironment(Environment* environment) {
    // The registry takes ownership, so the caller must not delete the environment; the returned
    // pointer is only for access. Environments are set up in the order added and torn down in
    // reverse.
    if (environment != nullptr) ::caserunner::gtest::Registry::get().environments.emplace_back(environment);
    return environment;
}

std::string TempDir() {
    // The running test's own directory, whichever thread asks.
    if (std::string own = ::caserunner::case_directory(); !own.empty()) return own + '/';
    for (const char* variable : {"TEST_TMPDIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as unset, which also keeps dir.back() valid.
        // Each path out of this function ends in a slash, so callers can append a file name
        // directly: /var/t becomes /var/t/.
        if (value == nullptr || value[0] == '\0') continue;
        std::string dir = value;
        if (dir.back() != '/') dir += '/';
        return dir;
    }
    return "/tmp/";
}

}  // namespace testing
