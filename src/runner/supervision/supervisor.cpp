#include "runner/supervision/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <array>
#include <cerrno>
#include <new>
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "caserunner/core.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/execution/abort_report.hpp"
#include "runner/execution/leftover_timers.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/output/standard_streams.hpp"
#include "runner/supervision/ending_judgement.hpp"
#include "runner/supervision/interruption.hpp"
#include "runner/supervision/lane.hpp"
#include "runner/supervision/wire.hpp"
#include "runner/supervision/worker.hpp"
#include "runner/supervision/worker_process.hpp"
#include "runner/supervision/worker_start.hpp"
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

// How long a worker whose channel has closed may take to end before it is
// taken to live on without it.
constexpr std::chrono::seconds kEndingGrace{1};

void write_error_line(std::string_view message) { (void)report_err().write(concat("error: ", message, "\n")); }

// The run across its workers.
class Supervision {
public:
    Supervision(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                ExecutionEvents& events, const ExecutionLimits& limits)
        : cases_(cases), options_(options), workers_(workers), events_(events), limits_(limits), key_(wire::new_key()),
          processes_(options.isolation == Isolation::Process) {
        std::size_t ids = 0;
        for (const SelectedCase& selected : cases) ids = std::max(ids, selected.id + 1);
        by_id_.resize(ids, nullptr);
        reported_.resize(ids, false);
        announced_.resize(ids, false);
        for (const SelectedCase& selected : cases) by_id_[selected.id] = &selected;
        unreported_ = cases.size();
    }

    ~Supervision() {
        release_workers();
        if (release_[0] >= 0) ::close(release_[0]);
    }
    Supervision(const Supervision&) = delete;
    Supervision& operator=(const Supervision&) = delete;

    SupervisedRun run() {
        prepare_workers();
        if (::pipe2(release_, O_CLOEXEC) != 0) release_[0] = release_[1] = -1;
        std::optional<SupervisorSignals> watching(std::in_place);
        int deaths_without_progress = 0;
        int idle_rounds = 0;
        while (unreported_ > 0 && !stop_) {
            const bool isolating = !suspects_.empty();
            // The first workers run the cases as they are; later ones, only
            // those not yet reported (or one suspect, alone).
            std::vector<SelectedCase> rest;
            if (isolating) rest.push_back(*by_id_[suspects_.front()]);
            else if (unreported_ < cases_.size())
                for (const SelectedCase& selected : cases_)
                    if (!reported_[selected.id]) rest.push_back(selected);
            const std::span<const SelectedCase> batch =
                isolating || unreported_ < cases_.size() ? std::span<const SelectedCase>(rest) : cases_;
            const std::size_t unreported_before = unreported_;
            const bool started = processes_ && !isolating ? run_processes(batch, *watching, deaths_without_progress)
                                                          : run_one(batch, isolating, *watching, deaths_without_progress);
            if (!started) {
                // No process can be started (the system's limit): the cases
                // left run in this one, which signals end as usual again.
                watching.reset();
                std::vector<SelectedCase> left;
                for (const SelectedCase& selected : batch)
                    if (!reported_[selected.id]) left.push_back(selected);
                run_here(left);
                break;
            }
            if (stop_ || unreported_ == 0) break;
            // A worker that dies again and again before any case is reported
            // (a runner that cannot work here) stops the run.
            if (deaths_without_progress >= 3) {
                fail_run("the process that runs the cases keeps ending before it reports a case; the run stops");
                break;
            }
            // Nor may rounds of workers go on that report nothing.
            idle_rounds = unreported_ < unreported_before ? 0 : idle_rounds + 1;
            if (idle_rounds >= 3) {
                fail_run("the processes that run the cases keep ending before they report a case; the run stops");
                break;
            }
        }
        if (!finishing_.empty())
            result_.finishing = std::make_shared<std::vector<std::shared_ptr<Worker>>>(std::move(finishing_));
        return result_;
    }

private:
    std::unique_ptr<Lane> start_lane(std::span<const SelectedCase> batch, std::size_t threads,
                                     const ExecutionLimits& limits, const SupervisorSignals& signals) {
        auto lane = std::make_unique<Lane>(key_);
        lane->board = std::make_unique<CaseBoard>(by_id_.size(), workers_start_anew());
        if (!lane->board->ready()) return nullptr;
        lane->worker = std::make_shared<Worker>(batch, options_, threads, limits, *lane->board, key_, signals, release_);
        if (!lane->worker->started()) return nullptr;
        return lane;
    }

    // Thread isolation (and a suspect run alone): one worker runs the batch
    // on its threads. False when no worker could be started.
    bool run_one(std::span<const SelectedCase> batch, bool isolating, const SupervisorSignals& signals,
                 int& deaths_without_progress) {
        std::unique_ptr<Lane> lane = start_lane(batch, isolating ? 1 : workers_, limits_, signals);
        if (!lane) return false;
        const std::size_t unreported_before = unreported_;
        Lane* lanes[] = {lane.get()};
        while (lane->watched && !stop_) watch(lanes, signals);
        // A worker done with every case ends on its own: it is waited for
        // once the report is written, so that its ending overlaps the
        // report's.
        if (!stop_ && !lane->died && unreported_ == 0) {
            finishing_.push_back(lane->worker);
            return true;
        }
        // Any other is waited for now (it was stopped, or has ended).
        const int status = lane->worker->wait();
        if (stop_) return true;
        if (lane->died) {
            judge(*lane, status, isolating);
            deaths_without_progress = unreported_ < unreported_before ? 0 : deaths_without_progress + 1;
        }
        // Every suspect has run alone, and none brought its worker down.
        if (isolating && suspects_.empty() && !found_in_isolation_) {
            fail_run(concat("the process running the cases ended (", suspect_cause_,
                            ") while several cases ran, and none of them did so when run alone; the run fails"));
        }
        return true;
    }

    // Process isolation: a worker process per worker, each running one case
    // at a time, taking the next from a shared counter, and replaced when it
    // dies. Cases a dead worker had taken and not reported are left to the
    // next round. False when no worker could be started.
    bool run_processes(std::span<const SelectedCase> batch, const SupervisorSignals& signals,
                       int& deaths_without_progress) {
        SharedClaim claim(workers_start_anew());
        if (!claim.ready()) return false;
        // The workers claim units (a group's cases together), not cases.
        const std::size_t units = unit_starts(batch).size() - 1;
        ExecutionLimits limits = limits_;
        limits.claim = claim.counter();
        limits.claim_fd = claim.descriptor();
        std::vector<std::unique_ptr<Lane>> lanes(std::min(workers_, units));
        for (auto& lane : lanes) {
            lane = start_lane(batch, 1, limits, signals);
            if (!lane) {
                claim.close(batch.size());
                stop_all(lanes);
                return false;
            }
        }
        std::vector<Lane*> live;
        for (;;) {
            live.clear();
            for (const auto& lane : lanes)
                if (lane) live.push_back(lane.get());
            if (live.empty()) break;
            if (!stop_) watch(live, signals);
            if (stop_) claim.close(batch.size());
            for (auto& lane : lanes) {
                if (!lane || (lane->watched && !stop_)) continue;
                const std::size_t unreported_before = unreported_;
                if (!stop_ && !lane->died && lane->done) {
                    lane->worker->done();
                    finishing_.push_back(lane->worker);
                } else {
                    const int status = lane->worker->wait();
                    if (!stop_ && lane->died) {
                        judge(*lane, status, true);
                        deaths_without_progress = unreported_ < unreported_before ? 0 : deaths_without_progress + 1;
                    }
                }
                lane.reset();
                if (stop_ || claim.taken() >= units || deaths_without_progress >= 3) continue;
                // When none can be started, the cases it would have run go to
                // the other workers, or to the next round.
                lane = start_lane(batch, 1, limits, signals);
            }
        }
        return true;
    }

    void stop_all(std::vector<std::unique_ptr<Lane>>& lanes) {
        for (auto& lane : lanes)
            if (lane && lane->worker) lane->worker->stop();
    }

    // Handles what the lanes' workers send until one of them has ended or
    // is done, or the run stops.
    void watch(std::span<Lane* const> lanes, const SupervisorSignals& signals) {
        std::vector<pollfd> fds;
        fds.reserve(lanes.size() * 4 + 1);
        // Where each lane's events, ending, streams and end are in `fds`.
        std::vector<std::array<int, 4>> at(lanes.size());
        for (;;) {
            fds.clear();
            bool ticking = false;
            bool without_pidfd = false;
            bool closing = false;
            const auto add = [&](bool open, int fd) -> int {
                if (!open || fd < 0) return -1;
                fds.push_back({fd, POLLIN, 0});
                return static_cast<int>(fds.size() - 1);
            };
            for (std::size_t i = 0; i < lanes.size(); ++i) {
                Lane& lane = *lanes[i];
                at[i] = {-1, -1, -1, -1};
                if (!lane.watched) continue;
                const bool reading = lane.events_open && lane.fault == Fault::None;
                at[i][0] = add(reading && !lane.ticking, lane.worker->events());
                at[i][1] = add(lane.ending_open, lane.worker->ending());
                at[i][2] = add(lane.streams_open, lane.worker->streams());
                at[i][3] = add(true, lane.worker->pidfd());
                ticking |= lane.ticking;
                without_pidfd |= at[i][3] < 0;
                closing |= lane.closed_at && lane.fault == Fault::None;
            }
            const int on_signal = add(true, signals.wake_fd());
            int timeout = poll_timeout(lanes, without_pidfd);
            if ((ticking || closing) && (timeout < 0 || timeout > kTick)) timeout = kTick;
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
            const bool signalled = on_signal >= 0 && fds[static_cast<std::size_t>(on_signal)].revents != 0;
            if (signalled) {
                signals.drain();
                for (const int ignored : signals.take_ignored())
                    write_unowned(concat("note: code under test sent ", signal_text(ignored),
                                         " to the runner's own process; it was ignored\n"));
            }
            const auto ready = [&](int index) { return index >= 0 && fds[static_cast<std::size_t>(index)].revents != 0; };
            bool finished = false;
            ReportBatch batch;
            for (std::size_t i = 0; i < lanes.size() && !stop_; ++i) {
                Lane& lane = *lanes[i];
                if (!lane.watched) continue;
                step(lane, ready(at[i][0]), ready(at[i][1]), ready(at[i][2]), at[i][3] < 0 || ready(at[i][3]) || signalled);
                finished |= !lane.watched;
            }
            if (IoResult failed = batch.flush()) {
                result_.error = failed;
                stop_ = true;
            }
            // Workers that wait for threads their cases left are all that
            // still runs: waiting longer would wait on them (a later round
            // runs what they cannot), so they are released.
            if (release_[1] >= 0 && std::all_of(lanes.begin(), lanes.end(), [](const Lane* lane) {
                    return !lane->watched || lane->board->lingering();
                }))
                release_workers();
            if (!stop_)
                if (const int signal = signals.interruption()) interrupt(lanes, signal);
            if (stop_) {
                for (Lane* lane : lanes)
                    if (lane->watched) lane->worker->stop();
                return;
            }
            if (finished) return;
        }
    }

    // One look at a lane after the poll: what its worker wrote, whether it
    // has ended, and what that means.
    void step(Lane& lane, bool events_ready, bool ending_ready, bool streams_ready, bool may_have_ended) {
        Worker& worker = *lane.worker;
        // Whether the worker has ended, asked before its pipes are read: all
        // it wrote is in them then.
        const bool ended = may_have_ended && worker.ended();
        if (worker.stopped_by() != 0 && lane.fault == Fault::None && !ended) {
            // Stopped (SIGSTOP, a debugger's stop): as good as hung.
            lane.stopped_by = worker.stopped_by();
            lane.fault = Fault::Stopped;
            worker.stop();
        }
        if (lane.streams_open && (streams_ready || ended)) lane.streams_open = copy_streams(worker.streams());
        const bool reading = lane.events_open && lane.fault == Fault::None;
        const std::size_t before = lane.events.pending();
        if (reading && (lane.ticking || ended || events_ready))
            lane.events_open =
                read_available(worker.events(), [&](std::string_view bytes) { lane.events.feed(bytes); });
        lane.ticking = lane.events.pending() != before;
        if (lane.ending_open && (ending_ready || ended))
            lane.ending_open =
                read_available(worker.ending(), [&](std::string_view bytes) { lane.ending.feed(bytes); });
        if (lane.fault == Fault::None) {
            while (std::optional<wire::Frame> frame = lane.events.next()) {
                // How the worker ended, after its events when a case had
                // closed or replaced its ending pipe.
                if (frame->kind == wire::Kind::Ending) {
                    lane.ended_how = std::move(frame->ending);
                    continue;
                }
                if (!accepted(lane, *frame)) {
                    corrupt(lane);
                    break;
                }
                if (frame->kind == wire::Kind::Done) lane.done = true;
                if (!handle(lane, std::move(*frame))) return;
            }
        }
        if (std::optional<wire::Frame> frame = lane.ending.next()) lane.ended_how = std::move(frame->ending);
        if (lane.events.bad() || lane.ending.bad()) corrupt(lane);
        // The channel closed while the worker lives on: a case closed it, or
        // replaced the worker with another program. (A process that ends
        // closes its descriptors a moment before it can be reaped.)
        if (!lane.events_open && !lane.done && !lane.closed_at) lane.closed_at = Clock::now();
        if (lane.closed_at && !ended && !lane.ended_how && lane.fault == Fault::None &&
            Clock::now() - *lane.closed_at >= kEndingGrace) {
            lane.fault = Fault::Closed;
            worker.stop();
        }
        if (const auto late = overdue(lane); late && lane.fault == Fault::None && !lane.overdue) {
            lane.overdue = late;
            worker.stop();
        }
        if (notices() && lane.fault == Fault::None)
            for (const auto& [id, start] : lane.running)
                if (Clock::now() - start >= limits_.notice_after && lane.noticed.insert(id).second)
                    if (!report(events_.case_running_long(*find(id)))) return;
        if (ended) {
            // A worker that ended cleanly with part of a frame unread had
            // bytes not its own in its stream.
            if (lane.fault == Fault::None && !lane.done && lane.events.pending() > 0 && !lane.ended_how)
                lane.fault = Fault::Corrupt;
            lane.died = !lane.done || lane.overdue.has_value() || lane.fault != Fault::None;
            lane.watched = false;
            return;
        }
        // Everything is reported, or (one case at a time) this worker has no
        // more: the worker ends on its own.
        if (lane.done && (unreported_ == 0 || processes_) && !lane.overdue && lane.fault == Fault::None) {
            worker.done();
            lane.watched = false;
        }
    }

    void corrupt(Lane& lane) {
        if (lane.fault != Fault::None) return;
        lane.fault = Fault::Corrupt;
        lane.worker->stop();
    }

    // SIGTERM, SIGINT or SIGHUP reached this process: the workers' groups get
    // it too (the cases' own children may clean up), then, a moment later,
    // no more chances; the report is finished with what it holds.
    void interrupt(std::span<Lane* const> lanes, int signal) {
        for (Lane* lane : lanes)
            if (lane->watched) lane->worker->signal_group(signal);
        for (int waited = 0; waited < 100; ++waited) {
            bool all_ended = true;
            for (Lane* lane : lanes) all_ended &= !lane->watched || lane->worker->ended();
            if (all_ended) break;
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
        for (Lane* lane : lanes)
            if (lane->watched) lane->worker->stop();
        result_.interrupted_by = signal;
        fail_run(concat("the run was interrupted by ", signal_text(signal),
                        "; the cases that had not finished were stopped"));
        stop_ = true;
    }

    // Whether a frame is one the lane's worker could have sent now: every
    // case it names has been marked on its board, was started once and not
    // yet finished.
    bool accepted(const Lane& lane, const wire::Frame& frame) const {
        if (frame.kind == wire::Kind::Done || frame.kind == wire::Kind::Note) return true;
        const SelectedCase* const known = find(frame.case_id);
        if (known == nullptr || reported_[known->id] || lane.board->state(known->id) == CaseBoard::Waiting) return false;
        const bool running = lane.running.contains(known->id);
        return frame.kind == wire::Kind::Started ? !running : running;
    }

    // How long to wait for the next frame: until the earliest case runs past
    // its limit and grace, or a short while when no descriptor tells of
    // a worker's end.
    int poll_timeout(std::span<Lane* const> lanes, bool without_pidfd) const {
        int timeout = without_pidfd ? 50 : -1;
        const auto until = [&](Clock::time_point when) {
            const auto left = when - Clock::now();
            const auto ms = std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
            if (timeout < 0 || ms < timeout) timeout = static_cast<int>(std::min<long>(ms, 1 << 30));
        };
        for (const Lane* lane : lanes) {
            if (!lane->watched) continue;
            for (const auto& [id, start] : lane->running) {
                if (limits_.time_limit) until(look_at_limit(*lane, id, start).next);
                if (notices() && !lane->noticed.contains(id)) until(start + limits_.notice_after);
            }
        }
        return timeout;
    }

    // Whether this process announces cases running long: with several
    // worker processes (on threads, the worker does).
    bool notices() const noexcept { return processes_ && workers_ > 1; }

    // The supervisor's own look at a case's time limit, a grace after the
    // worker's, on the terms the worker tells on the board.
    LimitCheck look_at_limit(const Lane& lane, CaseId id, Clock::time_point start) const {
        const CaseBoard::Uncharged uncharged = lane.board->uncharged(id);
        ChargedTime charged{std::chrono::nanoseconds(uncharged.total), std::nullopt};
        if (uncharged.since != 0)
            charged.phase_since =
                Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(uncharged.since)));
        return check_time_limit(start, *limits_.time_limit, kLimitGrace, charged, Clock::now());
    }

    std::optional<CaseId> overdue(const Lane& lane) const {
        if (!limits_.time_limit || lane.running.empty()) return std::nullopt;
        for (const auto& [id, start] : lane.running)
            if (look_at_limit(lane, id, start).over) return id;
        return std::nullopt;
    }

    // One event of a worker; false when the run stops here.
    bool handle(Lane& lane, wire::Frame frame) {
        if (frame.kind == wire::Kind::Done) return true;
        if (frame.kind == wire::Kind::Note) return report(events_.run_note(std::move(frame.output)));
        const SelectedCase& selected = *find(frame.case_id);
        switch (frame.kind) {
            case wire::Kind::Started:
                lane.running[selected.id] = Clock::now();
                return announce(selected);
            case wire::Kind::RunningLong: return report(events_.case_running_long(selected));
            case wire::Kind::Finished: {
                lane.running.erase(selected.id);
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

    // A failure of the run that no case answers for: on standard error at
    // once, and in the report's summary.
    void fail_run(std::string message) {
        write_error_line(message);
        result_.errors.push_back(std::move(message));
    }

    bool report(IoResult failed) {
        if (!failed) return true;
        result_.error = failed;
        stop_ = true;
        return false;
    }

    // Every case of the run is reported (or the run stops): workers waiting
    // for the threads their cases left may end.
    void release_workers() noexcept {
        if (release_[1] >= 0) ::close(release_[1]);
        release_[1] = -1;
    }

    // Reports a case's result; false when the run stops here (fail-fast, or
    // a report that cannot be written).
    bool finish(CompletedCase completed) {
        hint_reported_ = hint_reported_ || completed.output.find(kBacktraceHint) != std::string::npos;
        reported_[completed.id] = true;
        if (--unreported_ == 0) release_workers();
        std::erase(suspects_, completed.id);
        const bool failed = completed.outcome.counts_as_failure();
        if (!report(events_.case_finished(std::move(completed)))) return false;
        if (options_.fail_fast && failed) {
            stop_ = true;
            return false;
        }
        return true;
    }

    // After a worker died: the case that brought it down is reported, the
    // others that were running go back to the cases to run.
    void judge(Lane& lane, int status, bool isolating) {
        // The backtrace hint, if the dead worker wrote it, went with it.
        if (!hint_reported_) reset_backtrace_hint(lane.worker->pid());
        if (workers_start_anew() && !lane.board->entered()) {
            // The program started anew never reached its run (its main
            // failed first): no case can run, and what it said is shown.
            std::string said = lane.worker->prelude();
            if (!said.empty() && said.back() != '\n') said += '\n';
            fail_run(concat("the program, started anew as a worker, ended before it reached the run (",
                            death_cause(lane, status), "); the run fails",
                            said.empty() ? std::string() : concat("; it wrote:\n", said)));
            stop_ = true;
            return;
        }
        const std::vector<CaseId> running = death_candidates(lane, status, cases_, reported_);
        const std::optional<wire::Ending>& ending = lane.ended_how;
        if (ending && ending->signal < 0) {
            // The runner's own failure in that worker, after its results; the
            // workers beside it (one case at a time each) finish theirs.
            fail_run(ending->how);
            if (!processes_) stop_ = true;
            return;
        }
        // A timer's or a CPU limit's signal may have been left by a case that
        // has finished: the one running then is guilty only if it dies of it
        // alone.
        const bool timer = lane.fault == Fault::None && ending && !ending->case_id && is_leftover_signal(ending->signal);
        std::optional<CaseId> guilty;
        if (lane.overdue) {
            guilty = lane.overdue;
        } else if (lane.fault == Fault::None && ending && ending->case_id) {
            guilty = *ending->case_id;
        } else if (running.size() == 1 && (!timer || isolating)) {
            guilty = running.front();
        } else if (!running.empty()) {
            // Several were running and the worker could not say which one it
            // was: each runs again alone.
            for (const CaseId id : running)
                if (std::find(suspects_.begin(), suspects_.end(), id) == suspects_.end()) suspects_.push_back(id);
            suspect_cause_ = death_cause(lane, status);
            found_in_isolation_ = false;
            return;
        }
        if (!guilty) {
            fail_run(concat("the process running the cases ended while no case ran (", death_cause(lane, status),
                            "); the run fails"));
            return;
        }
        const SelectedCase* const known = find(*guilty);
        if (known == nullptr || reported_[known->id]) {
            const std::string name = known == nullptr ? std::string("?") : support::shown(known->descriptor.name);
            fail_run(concat("a thread of the case '", name, "', which had already finished, brought the ",
                            "process running the cases down (", death_cause(lane, status), "); the run fails"));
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
        if (lane.overdue) {
            completed.outcome = CaseOutcome::time_limit_exceeded();
        } else if (selected.descriptor.should_panic.mode == ShouldPanic::Mode::No || lane.fault != Fault::None) {
            completed.outcome = CaseOutcome::failed_with(death_note(lane, status));
        } else {
            // Judged as an abort that carried no text.
            CaseEnding abort;
            abort.aborted = true;
            abort.text = false;
            abort.type_name = death_cause(lane, status);
            completed.outcome = determine_outcome(selected.descriptor, abort, std::nullopt, std::nullopt);
        }
        if (ending && ending->case_id == selected.id) completed.output = ending->output;
        if (!run_directory().empty()) {
            if (std::optional<std::string> kept =
                    settle_case_directory(case_directory_path(selected.descriptor.name), true))
                completed.output += *kept;
            // The worker's own directory, where it had one, stays with it.
            if (options_.directory_per_worker)
                if (std::optional<std::string> kept =
                        settle_dead_worker_directory(static_cast<long>(lane.worker->pid())))
                    completed.output += *kept;
        }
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
        IoResult run_note(std::string text) override { return supervision_.events_.run_note(std::move(text)); }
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
    const wire::Key key_;
    // Closed at the supervisor's end once every case is reported; each
    // worker holds the other end (release_workers).
    int release_[2] = {-1, -1};
    const bool processes_;  // process isolation
    std::vector<const SelectedCase*> by_id_;
    std::vector<bool> reported_;   // by id
    std::vector<bool> announced_;  // by id
    std::size_t unreported_ = 0;
    std::deque<CaseId> suspects_;  // to run alone, one after another
    std::string suspect_cause_;
    bool found_in_isolation_ = false;
    // Workers done with their cases, ending on their own.
    std::vector<std::shared_ptr<Worker>> finishing_;
    bool stop_ = false;
    // Whether a reported case's output holds the backtrace hint.
    bool hint_reported_ = false;
    SupervisedRun result_;
};

}  // namespace

SupervisedRun supervise(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                        ExecutionEvents& events, const ExecutionLimits& limits) {
    return Supervision(cases, options, workers, events, limits).run();
}

}  // namespace caserunner
