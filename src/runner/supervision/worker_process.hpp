#pragma once
// A worker process as the supervisor holds it: forked with its pipes, led
// into a process group of its own (so a case that signals its group reaches
// no further), dying with the supervisor, and waited for, let go of by a
// thread that made the supervisor its tracer, and reaped with what is left
// of its group.

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <string_view>

#include "runner/execution/execution.hpp"
#include "runner/options/options.hpp"
#include "runner/selection/selection.hpp"
#include "runner/supervision/interruption.hpp"
#include "runner/supervision/wire.hpp"
#include "runner/supervision/worker.hpp"

namespace caserunner {

// Hands what a descriptor holds now to `take`, piece by piece; false at
// its end. A read that does not fill the buffer has taken all there was.
template <class Take>
bool read_available(int fd, Take&& take) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            take(std::string_view(buffer, static_cast<std::size_t>(got)));
            if (static_cast<std::size_t>(got) < sizeof buffer) return true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0;  // EAGAIN: open, nothing more now; 0: at its end
    }
}

// Copies what the worker wrote to its standard output and error to this
// process's standard error; false at its end.
bool copy_streams(int fd);

class Worker {
public:
    // Forks the worker for `cases`; `release` is the pipe whose far end the
    // supervisor closes once every case of the run is reported.
    Worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
           const ExecutionLimits& limits, CaseBoard& board, const wire::Key& key, const SupervisorSignals& signals,
           const int (&release)[2]);
    // Waited for, and what it wrote to its standard streams up to its end
    // passed on.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool started() const noexcept { return pid_ > 0; }
    // What a worker started anew wrote before it began its work (its
    // static initializers and main); empty for a forked one.
    std::string prelude() const;
    pid_t pid() const noexcept { return pid_; }
    int events() const noexcept { return events_; }
    int ending() const noexcept { return ending_; }
    int streams() const noexcept { return streams_; }
    int pidfd() const noexcept { return pidfd_; }
    void stop() const noexcept;
    void signal_group(int signal) const noexcept;
    // The worker said it is done: it ends on its own.
    void done() noexcept { done_ = true; }

    // Whether the worker has ended (without waiting for it). A thread of
    // the worker that made this process its tracer (PTRACE_TRACEME) and
    // stopped is let go with its signal, and one that ended is reaped:
    // otherwise the worker could never end. The signal that stopped a
    // worker that stopped itself, once.
    bool ended();
    // The signal that stopped the worker (0 while it runs).
    int stopped_by() const noexcept { return stopped_by_; }

    // Waits for the worker to end, stopping it first unless it said it is
    // done (then it ends on its own, and is waited for all the same, so
    // that its time counts for the run); its wait status.
    int wait();

private:
    void end_what_it_left() const noexcept;
    void release_traced_threads() const;

    pid_t pid_ = -1;
    int events_ = -1;
    int ending_ = -1;
    int streams_ = -1;
    int pidfd_ = -1;
    int prelude_ = -1;
    bool reaped_ = false;
    bool done_ = false;
    int stopped_by_ = 0;
    int status_ = 0;
};

}  // namespace caserunner
