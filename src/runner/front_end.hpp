#pragma once
// What a front-end (a second vocabulary for declaring cases, built on the
// runner) needs beyond the public face: settings its own flags carry into a
// run, the case a thread works for, and the runner's option table (to tell
// the runner's options from the program's own). Not installed.

#include <chrono>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "caserunner/case.hpp"
#include "runner/options/option_table.hpp"
#include "runner/output/io.hpp"
#include "runner/reports/reporter.hpp"

namespace caserunner {
struct RunnerOptions;

namespace front_end {

// What a front-end's own report is made with, once per repetition.
struct ReportSetup {
    Output output;       // standard output, or the report's file
    bool colour = false;  // the console's colours (the console only)
    // The run's cases, in table order (before any shuffle).
    std::span<const CaseDescriptor> cases;
    std::size_t repetition = 1;
    std::size_t repetitions = 1;  // 0: until one fails
};
// MakeReporter (options.hpp) makes one from a ReportSetup.

struct TableSettings {
    // Worker count when neither --test-threads nor RUNNER_TEST_THREADS says,
    // for cases on threads of one process.
    std::optional<std::size_t> default_threads;
    // Process isolation (one worker process per processor) unless the run
    // asks for threads or runs in one process.
    bool process_isolation_by_default = false;
    // How many times the selection runs (0: until a repetition fails), unless
    // RUNNER_REPEAT says.
    std::optional<std::size_t> repeat;
    // Reports written to files beside the console one; errors name the
    // front-end's setting (such as "--gtest_output").
    std::optional<std::string> xml_output_file;
    std::optional<std::string> json_output_file;
    std::string_view output_setting;
    // Cases the front-end's own filter left out of the table.
    std::size_t filtered_out = 0;
    // Set, when the run succeeded, to whether its cases were all ignored or
    // skipped (none passed, none failed).
    bool* only_ignored = nullptr;
    // The front-end's own flags for shuffling and fail-fast (which the
    // runner's command line gates).
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    bool fail_fast = false;
    // The group of a case: the cases of one (a nonzero number) run one after
    // another, in table order (or the shuffled one), in one worker.
    std::size_t (*group_of)(const CaseDescriptor&) = nullptr;
    // In worker processes, each worker's cases share one directory, the
    // worker's, for its whole life (case_directory(), TEST_TMPDIR, TMPDIR);
    // kept when one of them failed.
    bool directory_per_worker = false;
    // The status of a failed run (0: the runner's).
    int failing_status = 0;
    // The run returns its status instead of ending the process, unless a
    // case stopped at its time limit still runs in this process.
    bool returns = false;
    // The front-end's own reports: the console one, unless the command line
    // chooses one of the runner's formats (--format, --quiet), and the file
    // ones, for the XML and JSON files (written anew each repetition).
    MakeReporter console_reporter = nullptr;
    MakeReporter xml_reporter = nullptr;
    MakeReporter json_reporter = nullptr;
    // A failure text a case returns is the front-end's to show (it has
    // written its own account into the case's output): the runner adds none.
    bool quiet_returned_failures = false;
};

// run_case_table, with the front-end's settings laid over the runner's own:
// the status of the run, when `settings.returns`.
int run_case_table(std::span<const CaseDescriptor> table, std::span<const std::string_view> args,
                   const TableSettings& settings);
void apply(const TableSettings& settings, RunnerOptions& options);

// Whether this process runs cases on threads side by side (more than one
// at a time), so that a fork would copy locks other cases' threads hold.
bool cases_side_by_side() noexcept;

// The descriptor of the case the calling thread (or the thread that started
// it) works for; nullptr outside any case.
const CaseDescriptor* running_case() noexcept;

// Attaches the front-end's record of the calling thread's case to its
// outcome (CaseOutcome::detail), for the front-end's own reports in the
// process that reports. False outside any case.
bool set_case_detail(std::string detail) noexcept;

// Text that belongs to no case (an environment's or a suite's set-up that
// failed inside the case that ran it): to the run's standard error, never
// into the case's captured output.
void write_outside_cases(std::string_view text) noexcept;

// In a child process a test forked (a death test), once it has set up its
// descriptors 1 and 2: the runner's own reports and errors go there too.
void report_to_standard_streams() noexcept;

// Called in the process that ran the cases once it has run its last one
// (suite and environment teardowns), outside any case. An error it returns
// fails the run, in every report.
using AfterLastCase = std::optional<std::string> (*)();
void set_after_last_case(AfterLastCase hook) noexcept;
std::optional<std::string> after_last_case();
// The same, bounded: when the hook has not returned after ten times
// `limit`, `on_hang` is called (on another thread) with the error that
// names the phase it is in, and must end the process.
std::optional<std::string> after_last_case(std::chrono::milliseconds limit, void (*on_hang)(const std::string& error));

// For a case that reads what it prints while other cases run beside it in
// its process: what its threads write to standard stream `fd` (1 or 2) goes
// to `target` until end_case_stream, and the descriptor they share is left
// alone. False outside any case.
bool redirect_case_stream(int fd, int target) noexcept;
void end_case_stream(int fd) noexcept;

// While alive, the calling thread's case is not charged for the time
// against its time limit: a phase run inside the case that is not its own
// (a suite's or an environment's set-up or tear-down). The phase has a limit
// of its own, ten times the case's; a case stopped there names `phase` in
// its report. Outside any case (after the last one), the phase is what a
// hung after_last_case names.
class UnchargedPhase {
public:
    explicit UnchargedPhase(std::string phase);
    ~UnchargedPhase();
    UnchargedPhase(const UnchargedPhase&) = delete;
    UnchargedPhase& operator=(const UnchargedPhase&) = delete;

private:
    void* context_;
};

// Called in the process that reports, once every case has ended, and with
// an empty selection too: failures this process recorded outside any case
// (a thread the program started before the run, code before the run). An
// error it returns fails the run, in every report.
using OutsideFailures = std::optional<std::string> (*)();
void set_outside_failures(OutsideFailures hook) noexcept;

}  // namespace front_end
}  // namespace caserunner
