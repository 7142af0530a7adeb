#pragma once
// Running the cases in a worker process, so that no case can end the run:
// the process the user started keeps the reporter and writes every report;
// a worker process forked from it runs the cases and sends each event over
// a pipe. When a worker dies (a crash, an abort, exit, _exit, a fatal
// signal), the case whose thread brought it down is reported as failed
// with its output and the cause, and a new worker runs the cases not yet
// reported: the ones that were merely running beside it start again. When
// the worker could not say which case it was and several were running,
// each of them runs again alone, and the one whose worker dies again is
// the one; if none does, the run fails with an error that names them.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runner/execution/execution.hpp"
#include "runner/options/options.hpp"
#include "runner/selection/selection.hpp"

namespace caserunner {

struct SupervisedRun {
    IoResult error;
    // Why the run failed where no single case answers for it (a worker
    // killed from outside, or by a thread of a case already reported, an
    // interruption); each was also an error line on standard error.
    std::vector<std::string> errors;
    // The signal (SIGTERM, SIGINT, SIGHUP) that stopped the run from outside.
    int interrupted_by = 0;
    // The last worker, done with its cases and ending on its own: released
    // once the report is written, it is waited for (so its time counts for
    // the run) and what it wrote last is passed on.
    std::shared_ptr<void> finishing;
};

// Runs the cases as execute does, each event reaching `events` in the
// supervising process.
SupervisedRun supervise(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                        ExecutionEvents& events, const ExecutionLimits& limits);

}  // namespace caserunner
