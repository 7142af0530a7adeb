#pragma once
// The process that runs the cases for the process that reports them (the
// supervisor). It runs them as a run in one process does, sends each event
// over a pipe instead of reporting it, and, when something ends it (a
// crash, an abort, exit, _exit, quick_exit, a fatal signal), writes on a
// second pipe which case's thread ended it, how, and that case's output up
// to then.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runner/execution/execution.hpp"
#include "runner/options/options.hpp"
#include "runner/selection/selection.hpp"
#include "runner/supervision/wire.hpp"

namespace caserunner {

// Which cases a worker has started and finished, in memory the supervisor
// shares with it: the supervisor takes no frame for a case the board does
// not show as started, and reads it after the worker has died to learn
// which cases were running. One byte per case id.
class CaseBoard {
public:
    // Suspect: running, or finished since the last time the worker found
    // its descriptors whole, when it found them closed or replaced.
    enum State : unsigned char { Waiting = 0, Started = 1, Finished = 2, Suspect = 3 };
    // Shared with the processes forked from now on; and, when `by_descriptor`,
    // with those started anew that map it from descriptor(), which stays
    // open (close-on-exec) as long as the board.
    explicit CaseBoard(std::size_t ids, bool by_descriptor = false);
    // The board of descriptor `fd` (in a worker started anew), mapped.
    CaseBoard(std::size_t ids, int fd);
    ~CaseBoard();
    int descriptor() const noexcept { return fd_; }
    std::size_t ids() const noexcept { return size_; }
    CaseBoard(const CaseBoard&) = delete;
    CaseBoard& operator=(const CaseBoard&) = delete;

    bool ready() const noexcept { return states_ != nullptr && clocks_ != nullptr; }
    void mark(std::size_t id, State state) noexcept;
    State state(std::size_t id) const noexcept;

    // What a case's time limit does not charge it for (a front-end's suite
    // set-up run inside it): the nanoseconds of the phases that ended, and
    // when the running one began (steady-clock nanoseconds; 0: none runs).
    struct Uncharged {
        std::int64_t total = 0;
        std::int64_t since = 0;
    };
    void set_uncharged(std::size_t id, Uncharged uncharged) noexcept;
    Uncharged uncharged(std::size_t id) const noexcept;

    // The worker is done with its cases and waits, for threads they left,
    // until the supervisor releases it (it releases those whose cases are
    // all that still runs).
    void set_lingering() noexcept;
    bool lingering() const noexcept;
    // The worker has begun its work (a worker started anew, once it has
    // reached the run).
    void set_entered() noexcept;
    bool entered() const noexcept;

private:
    void map(int fd);
    struct SharedClock {
        std::atomic<std::int64_t> total;
        std::atomic<std::int64_t> since;
    };
    static_assert(std::atomic<std::int64_t>::is_always_lock_free, "shared between processes");
    unsigned char* states_ = nullptr;
    SharedClock* clocks_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;  // the one mapping: states, then the clocks
    int fd_ = -1;
};

struct WorkerPipes {
    int events = -1;   // the events of the run, frame by frame
    int ending = -1;   // the one frame that says how the process ended
    int streams = -1;  // what is written to standard output and error
    wire::Key key;     // seals the frames
    CaseBoard* board = nullptr;
    // Readable (at its end) once every case of the run is reported: a
    // worker whose cases left threads running waits for it before it ends.
    int release = -1;
};

// How a worker ends when it finds the runner's descriptors closed or
// replaced by a case (the cases that may have done it marked Suspect).
inline constexpr int kDamagedDescriptorsStatus = 86;

// Once, in the supervisor, before it forks its first worker.
void prepare_workers();

// In a process just forked from the supervisor: runs the cases and ends the
// process. Never returns.
[[noreturn]] void run_worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                             const ExecutionLimits& limits, WorkerPipes pipes);

// Whether the calling process is a worker (what an uncatchable abort does
// depends on it).
bool in_worker_process() noexcept;

}  // namespace caserunner
