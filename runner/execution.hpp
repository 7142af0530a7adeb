#pragma once
// Running the selected cases: one thread per case, named after it, at most
// the worker count at once, output captured per case, outcomes by the
// should-panic rules and time limits, results in completion order.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "runner/io.hpp"
#include "runner/outcome.hpp"
#include "runner/selection.hpp"

namespace runner {

// The events of a run, handled on the main thread one at a time; the first
// I/O error ends the run.
class ExecutionEvents {
public:
    virtual ~ExecutionEvents() = default;
    virtual IoResult case_started(const CaseDescriptor& descriptor) = 0;
    virtual IoResult case_running_long(const CaseDescriptor& descriptor) = 0;
    virtual IoResult case_finished(CompletedCase completed) = 0;
};

// Where a case is declared: "path:line:col", or nothing without a path.
std::string declaration_site(const CaseDescriptor& d);

// --test-threads, else RUNNER_TEST_THREADS (a malformed value aborts), else
// the processors this process may use (affinity and CPU quota), at least 1.
std::size_t worker_count(const RunnerOptions& options);

inline constexpr std::chrono::milliseconds kLongRunningNotice = std::chrono::seconds(60);

// Runs the cases in order, at most `workers` at once (worker_count, resolved
// once per run), and emits their events; returns early under fail_fast or at
// the first I/O error. Cases still running then are abandoned: their threads
// run on, detached, and own what they use, except the descriptors' texts and
// entries, which must live as long as they do (a static case table does).
// `notice_after` is how long a case runs before it is announced as
// long-running (with more than one worker).
IoResult execute(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                 ExecutionEvents& events, std::chrono::milliseconds notice_after = kLongRunningNotice);

// The outcome of a case that ran, from its descriptor, how it ended and its time.
struct CaseEnding {
    bool aborted = false;
    bool text = true;          // the abort carried text
    std::string message;       // that text
    std::string type_name;     // the payload type of a non-text abort
};
CaseOutcome determine_outcome(const CaseDescriptor& descriptor, const CaseEnding& ending,
                              const std::optional<CaseTimeSettings>& time_settings,
                              const std::optional<Duration>& exec_time);

}  // namespace runner
