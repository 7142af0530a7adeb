#include "runner/supervision/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runner/capture/case_context.hpp"
#include "runner/output/standard_streams.hpp"
#include "runner/supervision/wire.hpp"
#include "runner/supervision/worker.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

using Clock = std::chrono::steady_clock;
using support::concat;

// How long past its time limit a case may go unreported before the worker
// is stopped from here (the worker itself reports a case at its limit).
constexpr std::chrono::seconds kLimitGrace{5};

// Milliseconds between reads of a worker that keeps sending events.
constexpr int kTick = 2;

void write_error_line(std::string_view message) { (void)report_err().write(concat("error: ", message, "\n")); }

std::string signal_text(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return concat(abbreviation != nullptr ? concat("SIG", abbreviation) : std::string("signal"), " (",
                  std::to_string(signal), ")");
}

// A worker process and the ends of its pipes in this process.
class Worker {
public:
    Worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
           const ExecutionLimits& limits, CaseBoard& board) {
        int events[2];
        int ending[2];
        if (::pipe2(events, O_CLOEXEC) != 0) return;
        if (::pipe2(ending, O_CLOEXEC) != 0) {
            ::close(events[0]);
            ::close(events[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(events[0]);
            ::close(ending[0]);
            ExecutionLimits worker_limits = limits;
            worker_limits.return_after_time_limit = true;
            run_worker(cases, options, workers, worker_limits, {events[1], ending[1], &board});
        }
        ::close(events[1]);
        ::close(ending[1]);
        events_ = events[0];
        ending_ = ending[0];
        if (pid_ < 0) return;
        for (const int fd : {events_, ending_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Room for a tick's worth of events with large outputs (the system
        // may keep its default).
        (void)::fcntl(events_, F_SETPIPE_SZ, 1 << 20);
        // A descriptor that polls as readable once the worker has ended; where
        // the system has none, the worker is checked on a short timer.
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Worker() {
        for (const int fd : {events_, ending_, pidfd_})
            if (fd >= 0) ::close(fd);
        if (pid_ > 0 && !reaped_ && !let_go_) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool started() const noexcept { return pid_ > 0; }
    int events() const noexcept { return events_; }
    int ending() const noexcept { return ending_; }
    int pidfd() const noexcept { return pidfd_; }
    void stop() const noexcept { ::kill(pid_, SIGKILL); }
    // Leaves the worker to end on its own, unwaited for.
    void let_go() noexcept { let_go_ = true; }
    // The worker's wait status, once it has ended (0 for one let go).
    int let_go_status() { return let_go_ ? 0 : wait(); }

    // Whether the worker has ended (without waiting for it).
    bool ended() {
        if (reaped_) return true;
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            status_ = status;
        }
        return reaped_;
    }
    // Waits for the worker to end; its wait status.
    int wait() {
        while (!reaped_) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, 0);
            if (got == pid_) {
                reaped_ = true;
                status_ = status;
            } else if (got < 0 && errno != EINTR) {
                reaped_ = true;
            }
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int events_ = -1;
    int ending_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    bool let_go_ = false;
    int status_ = 0;
};

// Reads what a descriptor holds now into a frame reader; false at its end.
// A read that does not fill the buffer has taken all there was.
bool read_available(int fd, wire::Reader& reader) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            if (static_cast<std::size_t>(got) < sizeof buffer) return true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0;  // EAGAIN: open, nothing more now; 0: at its end
    }
}

// The run across its workers.
class Supervision {
public:
    Supervision(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                ExecutionEvents& events, const ExecutionLimits& limits)
        : cases_(cases), options_(options), workers_(workers), events_(events), limits_(limits) {
        std::size_t ids = 0;
        for (const SelectedCase& selected : cases) ids = std::max(ids, selected.id + 1);
        by_id_.resize(ids, nullptr);
        reported_.resize(ids, false);
        announced_.resize(ids, false);
        for (const SelectedCase& selected : cases) by_id_[selected.id] = &selected;
        unreported_ = cases.size();
    }

    SupervisedRun run() {
        prepare_workers();
        int deaths_without_progress = 0;
        while (unreported_ > 0 && !stop_) {
            const bool isolating = !suspects_.empty();
            // The first worker runs the cases as they are; a later one, only
            // those not yet reported (or one suspect, alone).
            std::vector<SelectedCase> rest;
            if (isolating) rest.push_back(*by_id_[suspects_.front()]);
            else if (unreported_ < cases_.size())
                for (const SelectedCase& selected : cases_)
                    if (!reported_[selected.id]) rest.push_back(selected);
            const std::span<const SelectedCase> batch =
                isolating || unreported_ < cases_.size() ? std::span<const SelectedCase>(rest) : cases_;
            CaseBoard board(by_id_.size());
            Worker worker(batch, options_, isolating ? 1 : workers_, limits_, board);
            if (!board.ready() || !worker.started()) {
                // No process can be started (the system's limit): the cases
                // left run in this one.
                run_here(batch);
                break;
            }
            const std::size_t unreported_before = unreported_;
            watch(worker);
            if (stop_) break;
            const int status = worker.let_go_status();
            if (died_) {
                judge(status, isolating, board);
                // A worker that dies again and again before any case is
                // reported (a runner that cannot work here) stops the run.
                deaths_without_progress = unreported_ < unreported_before ? 0 : deaths_without_progress + 1;
                if (deaths_without_progress >= 3) {
                    write_error_line("the process that runs the cases keeps ending before it reports a case; the run stops");
                    result_.process_failed = true;
                    break;
                }
            }
            // Every suspect has run alone, and none brought its worker down.
            if (isolating && suspects_.empty() && !found_in_isolation_) {
                write_error_line(concat("the process running the cases ended (", suspect_cause_,
                                        ") while several cases ran, and none of them did so when run alone; the run "
                                        "fails"));
                result_.process_failed = true;
            }
            running_.clear();
            ending_.reset();
            died_ = false;
            overdue_.reset();
        }
        return result_;
    }

private:
    // Handles a worker's frames until it ends.
    void watch(Worker& worker) {
        wire::Reader events;
        wire::Reader ending;
        bool done = false;
        bool events_open = true;
        bool ending_open = true;
        // While events keep coming, the worker's writes wake nobody: they are
        // read a tick later, many at once, so a run of quick cases costs a
        // few wake-ups of this process, not one per case. Once a tick finds
        // nothing, the next event wakes it again.
        bool ticking = false;
        for (;;) {
            pollfd fds[3];
            nfds_t count = 0;
            const auto watched = [&](bool open, int fd) -> pollfd* {
                if (!open || fd < 0) return nullptr;
                fds[count] = {fd, POLLIN, 0};
                return &fds[count++];
            };
            const pollfd* const on_events = watched(events_open && !ticking, worker.events());
            const pollfd* const on_ending = watched(ending_open, worker.ending());
            const pollfd* const on_end = watched(true, worker.pidfd());
            int timeout = poll_timeout(on_end == nullptr);
            if (ticking && (timeout < 0 || timeout > kTick)) timeout = kTick;
            if (::poll(fds, count, timeout) < 0 && errno != EINTR) break;
            // Whether the worker has ended, asked before its pipes are read:
            // all it wrote is in them then.
            const bool ended = (on_end == nullptr || on_end->revents != 0) && worker.ended();
            const std::size_t before = events.pending();
            if (events_open && (ticking || ended || (on_events != nullptr && on_events->revents != 0)))
                events_open = read_available(worker.events(), events);
            ticking = events.pending() != before;
            if (on_ending != nullptr && (on_ending->revents != 0 || ended))
                ending_open = read_available(worker.ending(), ending);
            {
                ReportBatch batch;
                while (std::optional<wire::Frame> frame = events.next()) {
                    if (frame->kind == wire::Kind::Done) done = true;
                    if (!handle(std::move(*frame))) {
                        worker.stop();
                        return;
                    }
                }
                if (IoResult failed = batch.flush()) {
                    result_.error = failed;
                    stop_ = true;
                    worker.stop();
                    return;
                }
            }
            if (std::optional<wire::Frame> frame = ending.next()) ending_ = std::move(frame->ending);
            if (events.bad() || ending.bad()) worker.stop();
            if (const auto late = overdue()) {
                overdue_ = late;
                worker.stop();
            }
            if (ended) break;
            // Everything is reported: the worker ends on its own, and the
            // run need not wait for its process to be torn down.
            if (done && unreported_ == 0) {
                worker.let_go();
                return;
            }
        }
        died_ = !done || overdue_.has_value();
    }

    // How long to wait for the next frame: until the earliest case runs past
    // its limit and grace, or a short while when no descriptor tells of
    // the worker's end.
    int poll_timeout(bool without_pidfd) const {
        int timeout = without_pidfd ? 50 : -1;
        if (!limits_.time_limit) return timeout;
        for (const auto& [id, start] : running_) {
            const auto left = start + *limits_.time_limit + kLimitGrace - Clock::now();
            const auto ms = std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
            if (timeout < 0 || ms < timeout) timeout = static_cast<int>(std::min<long>(ms, 1 << 30));
        }
        return timeout;
    }

    std::optional<CaseId> overdue() const {
        if (!limits_.time_limit) return std::nullopt;
        for (const auto& [id, start] : running_)
            if (Clock::now() - start >= *limits_.time_limit + kLimitGrace) return id;
        return std::nullopt;
    }

    // One event of the worker; false when the run stops here.
    bool handle(wire::Frame frame) {
        const SelectedCase* const known = find(frame.case_id);
        if (frame.kind == wire::Kind::Done || known == nullptr || reported_[known->id]) return true;
        const SelectedCase& selected = *known;
        switch (frame.kind) {
            case wire::Kind::Started:
                // Only a time limit needs to know since when a case runs.
                if (limits_.time_limit) running_[selected.id] = Clock::now();
                return announce(selected);
            case wire::Kind::RunningLong: return report(events_.case_running_long(selected));
            case wire::Kind::Finished: {
                if (limits_.time_limit) running_.erase(selected.id);
                CompletedCase completed;
                completed.id = selected.id;
                completed.descriptor = selected.descriptor;
                completed.outcome = std::move(frame.outcome);
                completed.exec_time = frame.exec_time;
                completed.output = std::move(frame.output);
                return finish(std::move(completed));
            }
            default: return true;
        }
    }

    const SelectedCase* find(std::uint64_t id) const noexcept { return id < by_id_.size() ? by_id_[id] : nullptr; }

    // The case-start event, once per case however often it runs.
    bool announce(const SelectedCase& selected) {
        if (announced_[selected.id]) return true;
        announced_[selected.id] = true;
        return report(events_.case_started(selected));
    }

    bool report(IoResult failed) {
        if (!failed) return true;
        result_.error = failed;
        stop_ = true;
        return false;
    }

    // Reports a case's result; false when the run stops here (fail-fast, or
    // a report that cannot be written).
    bool finish(CompletedCase completed) {
        reported_[completed.id] = true;
        --unreported_;
        std::erase(suspects_, completed.id);
        const bool failed = completed.outcome.counts_as_failure();
        if (!report(events_.case_finished(std::move(completed)))) return false;
        if (options_.fail_fast && failed) {
            stop_ = true;
            return false;
        }
        return true;
    }

    // The cause of a worker's death: "signal SIGSEGV (11)", "exit(3)".
    std::string cause(int status) const {
        if (ending_ && ending_->signal > 0) return concat("signal ", signal_text(ending_->signal));
        if (ending_ && ending_->signal == 0) {
            if (ending_->how == "quick_exit" && WIFEXITED(status))
                return concat(ending_->how, "(", std::to_string(WEXITSTATUS(status)), ")");
            return ending_->how;
        }
        if (WIFSIGNALED(status)) return concat("signal ", signal_text(WTERMSIG(status)));
        if (WIFEXITED(status)) return concat("status ", std::to_string(WEXITSTATUS(status)));
        return "an unknown cause";
    }

    // The same in the words of a failure note.
    std::string cause_note(int status) const {
        const std::string why = cause(status);
        if (why.starts_with("signal ")) return concat("the process running the case was killed by ", why);
        if (why.starts_with("status ")) return concat("the process running the case ended with ", why);
        return concat("the case ended the process with ", why);
    }

    // After a worker died: the case that brought it down is reported, the
    // others that were running go back to the cases to run.
    void judge(int status, bool isolating, const CaseBoard& board) {
        // The cases the worker had started and not finished, as it marked
        // them (events it held back may never have come).
        std::vector<CaseId> running;
        for (const SelectedCase& selected : cases_)
            if (!reported_[selected.id] && board.state(selected.id) == CaseBoard::Started) running.push_back(selected.id);
        if (ending_ && ending_->signal < 0) {
            write_error_line(ending_->how);
            result_.process_failed = true;
            stop_ = true;
            return;
        }
        std::optional<CaseId> guilty;
        if (overdue_) {
            guilty = overdue_;
        } else if (ending_ && ending_->case_id) {
            guilty = *ending_->case_id;
        } else if (running.size() == 1) {
            guilty = running.front();
        } else if (running.size() > 1) {
            // Several were running and the worker could not say which one it
            // was: each runs again alone.
            for (const CaseId id : running)
                if (std::find(suspects_.begin(), suspects_.end(), id) == suspects_.end()) suspects_.push_back(id);
            suspect_cause_ = cause(status);
            found_in_isolation_ = false;
            return;
        }
        if (!guilty) {
            write_error_line(concat("the process running the cases ended while no case ran (", cause(status),
                                    "); the run fails"));
            result_.process_failed = true;
            return;
        }
        const SelectedCase* const known = find(*guilty);
        if (known == nullptr || reported_[known->id]) {
            const std::string name = known == nullptr ? std::string("?") : support::shown(known->descriptor.name);
            write_error_line(concat("a thread of the case '", name, "', which had already finished, brought the ",
                                    "process running the cases down (", cause(status), "); the run fails"));
            result_.process_failed = true;
            return;
        }
        if (isolating) {
            // The one is found; the others were running beside it.
            found_in_isolation_ = true;
            suspects_.clear();
        }
        const SelectedCase& selected = *known;
        CompletedCase completed;
        completed.id = selected.id;
        completed.descriptor = selected.descriptor;
        if (overdue_) {
            completed.outcome = CaseOutcome::time_limit_exceeded();
        } else if (selected.descriptor.should_panic.mode == ShouldPanic::Mode::No) {
            completed.outcome = CaseOutcome::failed_with(cause_note(status));
        } else {
            // Judged as an abort that carried no text.
            CaseEnding ending;
            ending.aborted = true;
            ending.text = false;
            ending.type_name = cause(status);
            completed.outcome = determine_outcome(selected.descriptor, ending, std::nullopt, std::nullopt);
        }
        if (ending_ && ending_->case_id == selected.id) completed.output = ending_->output;
        if (announce(selected)) (void)finish(std::move(completed));
    }

    // Runs what is left in this process, as a run without workers does.
    void run_here(std::span<const SelectedCase> batch) {
        if (!options_.no_capture) {
            install_capture_safeguards();
            divert_raw_standard_output();
        }
        ForwardedEvents forwarded(*this);
        result_.error = execute(batch, options_, workers_, forwarded, limits_);
    }

    // The events of a run in this process, counted as a worker's are.
    class ForwardedEvents final : public ExecutionEvents {
    public:
        explicit ForwardedEvents(Supervision& supervision) : supervision_(supervision) {}
        IoResult case_started(const SelectedCase& selected) override {
            return supervision_.announce(selected) ? IoResult() : supervision_.result_.error;
        }
        IoResult case_running_long(const SelectedCase& selected) override {
            return supervision_.events_.case_running_long(selected);
        }
        IoResult case_finished(CompletedCase completed) override {
            supervision_.reported_[completed.id] = true;
            --supervision_.unreported_;
            return supervision_.events_.case_finished(std::move(completed));
        }

    private:
        Supervision& supervision_;
    };

    std::span<const SelectedCase> cases_;
    const RunnerOptions& options_;
    std::size_t workers_;
    ExecutionEvents& events_;
    const ExecutionLimits& limits_;
    std::vector<const SelectedCase*> by_id_;
    std::vector<bool> reported_;   // by id
    std::vector<bool> announced_;  // by id
    std::size_t unreported_ = 0;
    std::deque<CaseId> suspects_;  // to run alone, one after another
    std::string suspect_cause_;
    bool found_in_isolation_ = false;
    // What the current worker has shown.
    std::map<CaseId, Clock::time_point> running_;
    std::optional<wire::Ending> ending_;
    std::optional<CaseId> overdue_;
    bool died_ = false;
    bool stop_ = false;
    SupervisedRun result_;
};

}  // namespace

SupervisedRun supervise(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                        ExecutionEvents& events, const ExecutionLimits& limits) {
    return Supervision(cases, options, workers, events, limits).run();
}

}  // namespace caserunner
