#pragma once
// The process that runs the cases for the process that reports them (the
// supervisor). It runs them as a run in one process does, sends each event
// over a pipe instead of reporting it, and, when something ends it (a
// crash, an abort, exit, _exit, quick_exit, a fatal signal), writes on a
// second pipe which case's thread ended it, how, and that case's output up
// to then.

#include <cstddef>
#include <span>

#include "runner/execution.hpp"
#include "runner/options.hpp"
#include "runner/selection.hpp"

namespace runner {

struct WorkerPipes {
    int events = -1;  // the events of the run, frame by frame
    int ending = -1;  // the one frame that says how the process ended
};

// In a process just forked from the supervisor: runs the cases and ends the
// process. Never returns.
[[noreturn]] void run_worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                             const ExecutionLimits& limits, WorkerPipes pipes);

// Whether the calling process is a worker (what an uncatchable abort does
// depends on it).
bool in_worker_process() noexcept;

}  // namespace runner
