#pragma once
// How a worker process starts. Forked from the supervisor when the program
// runs no thread of its own: the worker has the supervisor's memory, and
// costs the least. A process with other threads cannot be forked safely (a
// lock one of them holds stays held in the child, and the threads are not
// there), so then the program is started anew as the worker: it runs its
// static initializers and main up to the run, as GoogleTest's sharded
// processes and its "threadsafe" death tests do, threads and all, and the
// run hands it the cases it is to run.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/options/options.hpp"
#include "runner/selection/selection.hpp"
#include "runner/supervision/wire.hpp"

namespace caserunner {

// Decided as each run begins: whether its workers start anew (the program
// runs threads it started itself, or RUNNER_WORKER_START=anew asks) or
// are forked (RUNNER_WORKER_START=fork forces it, and so does a run inside
// a case, which the program started anew would never reach).
void decide_worker_start();
// The threads of this process, from the system's count (0 when unknown).
int process_thread_count() noexcept;
bool workers_start_anew() noexcept;

// What a worker started anew needs of the supervisor, through a descriptor
// named in its environment.
struct WorkerHandoff {
    pid_t supervisor = 0;
    wire::Key key;
    int events = -1;
    int ending = -1;
    int streams = -1;
    int release = -1;
    int board = -1;
    int claim = -1;
    std::size_t ids = 0;      // the board's size
    std::size_t threads = 1;  // the worker's count of case threads
    std::int64_t notice_ms = 0;
    std::int64_t limit_ms = -1;  // none
    std::uint64_t names = 0;     // names_hash of its cases
    std::string run_directory;
    std::vector<std::size_t> cases;  // their ids, in the order to run them
};

// Of the names of `cases`, in order: a worker started anew checks that it
// found the same cases.
std::uint64_t names_hash(std::span<const SelectedCase> cases);

// Starts the program anew as a worker: its process id, or -1. Descriptors 1
// and 2 of the new process are `prelude` until it begins its work; the
// descriptors the handoff names stay open in it.
pid_t spawn_worker(const WorkerHandoff& handoff, int prelude);

// In a program started as a worker: the run's handoff, taken once (the
// variable that names it is removed, so nothing the program starts sees it).
std::optional<WorkerHandoff> take_worker_handoff();

// Becomes the worker the handoff describes, over `selected` (this run's
// selection, found again): never returns.
[[noreturn]] void work_as_started(const WorkerHandoff& handoff, std::span<const SelectedCase> selected,
                                  const RunnerOptions& options);

}  // namespace caserunner
