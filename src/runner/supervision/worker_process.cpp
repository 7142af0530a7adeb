#include "runner/supervision/worker_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "caserunner/core.hpp"
#include "caserunner/support/text.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/output/standard_streams.hpp"
#include "runner/supervision/worker_start.hpp"

namespace caserunner {
namespace {

using support::concat;

void close_both(int (&fds)[2]) noexcept {
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

bool copy_streams(int fd) { return read_available(fd, write_unowned); }

Worker::Worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
               const ExecutionLimits& limits, CaseBoard& board, const wire::Key& key, const SupervisorSignals& signals,
               const int (&release)[2]) {
    int events[2];
    int ending[2];
    int streams[2];
    if (::pipe2(events, O_CLOEXEC) != 0) return;
    if (::pipe2(ending, O_CLOEXEC) != 0) {
        close_both(events);
        return;
    }
    if (::pipe2(streams, O_CLOEXEC) != 0) {
        close_both(events);
        close_both(ending);
        return;
    }
    const pid_t supervisor = ::getpid();
    if (workers_start_anew()) {
        // The program anew, as the worker: it has the threads main starts.
        prelude_ = ::memfd_create("caserunner-prelude", MFD_CLOEXEC);
        WorkerHandoff handoff;
        handoff.supervisor = supervisor;
        handoff.key = key;
        handoff.events = events[1];
        handoff.ending = ending[1];
        handoff.streams = streams[1];
        handoff.release = release[0];
        handoff.board = board.descriptor();
        handoff.claim = limits.claim_fd;
        handoff.ids = board.ids();
        handoff.threads = workers;
        handoff.notice_ms = limits.notice_after.count();
        handoff.limit_ms = limits.time_limit ? limits.time_limit->count() : -1;
        handoff.names = names_hash(cases);
        handoff.run_directory = run_directory();
        handoff.cases.reserve(cases.size());
        for (const SelectedCase& selected : cases) handoff.cases.push_back(selected.id);
        pid_ = board.descriptor() >= 0 ? spawn_worker(handoff, prelude_) : -1;
    } else {
        pid_ = ::fork();
    }
    if (pid_ == 0) {
        ::close(events[0]);
        ::close(ending[0]);
        ::close(streams[0]);
        ::setpgid(0, 0);
        // Never outlives the supervisor, even one killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != supervisor) exit_now(kExitFailure);
        signals.restore_in_child();
        // A case reading the terminal from this background group gets an
        // error, not a stopped worker.
        ::signal(SIGTTIN, SIG_IGN);
        ::signal(SIGTTOU, SIG_IGN);
        ExecutionLimits worker_limits = limits;
        worker_limits.return_after_time_limit = true;
        // The supervisor's end alone says when the run is over.
        if (release[1] >= 0) ::close(release[1]);
        run_worker(cases, options, workers, worker_limits,
                   {events[1], ending[1], streams[1], key, &board, release[0]});
    }
    ::close(events[1]);
    ::close(ending[1]);
    ::close(streams[1]);
    events_ = events[0];
    ending_ = ending[0];
    streams_ = streams[0];
    if (pid_ < 0) return;
    // Done here too, so the group exists before anything signals it.
    ::setpgid(pid_, pid_);
    SupervisorSignals::note_worker(pid_);
    for (const int fd : {events_, ending_, streams_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Room for a tick's worth of events with large outputs (the system
    // may keep its default).
    (void)::fcntl(events_, F_SETPIPE_SZ, 1 << 20);
    // A descriptor that polls as readable once the worker has ended; where
    // the system has none, the worker is checked on a short timer.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Worker::~Worker() {
    (void)wait();
    if (streams_ >= 0) (void)copy_streams(streams_);
    for (const int fd : {events_, ending_, streams_, pidfd_, prelude_})
        if (fd >= 0) ::close(fd);
}

std::string Worker::prelude() const {
    std::string text;
    if (prelude_ < 0) return text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(prelude_, buffer, sizeof buffer, at);
        if (got <= 0 || text.size() > (1u << 20)) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

void Worker::stop() const noexcept {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

void Worker::signal_group(int signal) const noexcept {
    if (!reaped_) ::kill(-pid_, signal);
}

bool Worker::ended() {
    if (reaped_) return true;
    release_traced_threads();
    end_what_it_left();
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG | WUNTRACED | __WALL);
    if (got == pid_ && WIFSTOPPED(status)) {
        if (::ptrace(PTRACE_DETACH, pid_, nullptr, WSTOPSIG(status)) != 0 && stopped_by_ == 0)
            stopped_by_ = WSTOPSIG(status);
    } else if (got == pid_) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

int Worker::wait() {
    if (pid_ <= 0) return 0;
    if (!reaped_ && !done_) stop();
    // Not a blocking wait: a killed worker with a thread that made this
    // process its tracer ends only once that thread is reaped here.
    while (!reaped_) {
        release_traced_threads();
        end_what_it_left();
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG | WUNTRACED | __WALL);
        if (got == pid_ && !WIFSTOPPED(status)) {
            reaped_ = true;
            status_ = status;
        } else if (got == pid_) {
            (void)::ptrace(PTRACE_DETACH, pid_, nullptr, 0);
            stop();
        } else if (got < 0 && errno != EINTR) {
            reaped_ = true;
        } else if (got == 0) {
            pollfd end{pidfd_, POLLIN, 0};
            if (pidfd_ < 0 || ::poll(&end, 1, 10) < 0 || (end.revents & POLLNVAL) != 0) {
                const timespec pause{0, 1'000'000};
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    return status_;
}


// Once the worker has exited, and before it is reaped (so that its pid,
// and the process group named after it, are still its own): whatever is
// left in its group ends too, such as a death test's child spinning in a
// statement that never ends, or a helper a case started. Nothing a case
// started outlives its worker.
void Worker::end_what_it_left() const noexcept {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0 &&
        info.si_pid == pid_)
        ::kill(-pid_, SIGKILL);
}


void Worker::release_traced_threads() const {
    const std::string tasks = concat("/proc/", std::to_string(pid_), "/task");
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0 || tid == pid_) continue;
        int status = 0;
        if (::waitpid(tid, &status, WNOHANG | WUNTRACED | __WALL) == tid && WIFSTOPPED(status))
            (void)::ptrace(PTRACE_DETACH, tid, nullptr, WSTOPSIG(status));
    }
    ::closedir(dir);
}


}  // namespace caserunner
