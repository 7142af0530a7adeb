#pragma once
// Running the selected cases: one thread per case, named after it, at most
// the worker count at once, output captured per case, outcomes by the
// should-panic rules and time limits, results in completion order.

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/output/io.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/execution/time_limit.hpp"
#include "runner/selection/selection.hpp"

namespace caserunner {

// The events of a run, handled on the main thread one at a time; the first
// I/O error ends the run.
class ExecutionEvents {
public:
    virtual ~ExecutionEvents() = default;
    virtual IoResult case_started(const SelectedCase& selected) = 0;
    virtual IoResult case_running_long(const SelectedCase& selected) = 0;
    virtual IoResult case_finished(CompletedCase completed) = 0;
    // A note of the run (shared state a case changed under others).
    virtual IoResult run_note(std::string text) {
        (void)text;
        return std::nullopt;
    }
    // Events may be held back for a moment and go out together. deliver()
    // sends what is due; deliver_by() tells when what is held back is due
    // at the latest, and the run wakes up for it while it waits for cases.
    virtual IoResult deliver() { return std::nullopt; }
    virtual std::optional<std::chrono::steady_clock::time_point> deliver_by() const { return std::nullopt; }
};

// --test-threads, else RUNNER_TEST_THREADS (a malformed value aborts), else
// the processors this process may use (affinity and CPU quota), at least 1.
std::size_t worker_count(const RunnerOptions& options);

// RUNNER_TEST_TIMEOUT, whole seconds a case may run (0: no limit; a
// malformed value aborts); nothing when it is not set.
std::optional<std::chrono::seconds> case_time_limit();

inline constexpr std::chrono::milliseconds kLongRunningNotice = std::chrono::seconds(60);

struct ExecutionLimits {
    // How long a case runs before it is announced as long-running (with more
    // than one worker).
    std::chrono::milliseconds notice_after = kLongRunningNotice;
    // How long a case may run: then it is reported as TimeLimitExceeded with
    // the output it has written, and abandoned.
    std::optional<std::chrono::milliseconds> time_limit;
    // After a case is stopped at its time limit, start no more cases and
    // return (a worker process ends then, and its stuck thread with it).
    bool return_after_time_limit = false;
    // One case at a time, each taken from this counter, which other processes
    // share: the index of the next case to run (with one worker only).
    std::atomic<std::size_t>* claim = nullptr;
    // The descriptor of the claim counter's memory, for a worker started
    // anew (-1: none).
    int claim_fd = -1;
};

// Whether the run loop has handed every result it received to its events
// and waits for more, with none sent to it: read by a thread that ends the
// process, which gives the loop a moment to get there first, so that the
// result of a case that finished is not lost with the process.
bool run_loop_settled() noexcept;

// Whether a case stopped at its time limit (or left running when a run
// ended early) may still run on a thread of this process.
bool case_threads_abandoned() noexcept;

// Runs the cases in order, at most `workers` at once (worker_count, resolved
// once per run), and emits their events; returns early under fail_fast or at
// the first I/O error. Cases still running then are abandoned: their threads
// run on, detached, and own what they use, except the descriptors' texts and
// entries, which must live as long as they do (a static case table does).
// Whether this process runs more than one case at a time (set while a run
// executes its cases here).
bool cases_side_by_side() noexcept;

IoResult execute(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                 ExecutionEvents& events, const ExecutionLimits& limits = {});

}  // namespace caserunner
