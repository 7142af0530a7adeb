#include "runner/execution/execution.hpp"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "runner/execution/case_thread.hpp"
#include "runner/execution/processors.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/isolation/shared_state.hpp"
#include "runner/output/standard_streams.hpp"
#include "caserunner/support/abort.hpp"
#include "support/number.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {

using support::concat;

namespace {

constexpr std::string_view kTimeoutVariable = "RUNNER_TEST_TIMEOUT";

// Whether the run loop is waiting (for a result, a case's thread, a timer).
std::atomic<bool> g_loop_waiting{false};
std::atomic<bool> g_abandoned{false};

// Marks the calling run loop as waiting while it lives.
struct Waiting {
    Waiting() noexcept { g_loop_waiting.store(true, std::memory_order_release); }
    ~Waiting() { g_loop_waiting.store(false, std::memory_order_release); }
};

// Joins `thread` if it ends by `until` (on the steady clock). ThreadSanitizer
// does not hear of pthread_clockjoin_np, and would take the next thread to
// get the same handle for one still running: under it, the same wait is
// made on the system clock, through the join it does hear of.
bool join_by(pthread_t thread, const timespec& until) {
#if defined(__SANITIZE_THREAD__)
    timespec steady_now{}, real_now{};
    ::clock_gettime(CLOCK_MONOTONIC, &steady_now);
    ::clock_gettime(CLOCK_REALTIME, &real_now);
    const auto left = std::chrono::seconds(until.tv_sec - steady_now.tv_sec) +
                      std::chrono::nanoseconds(until.tv_nsec - steady_now.tv_nsec);
    const auto real_until = std::chrono::seconds(real_now.tv_sec) + std::chrono::nanoseconds(real_now.tv_nsec) +
                            std::max(left, std::chrono::nanoseconds(0));
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(real_until);
    const timespec real{static_cast<time_t>(whole.count()), static_cast<long>((real_until - whole).count())};
    return pthread_timedjoin_np(thread, nullptr, &real) == 0;
#else
    return pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &until) == 0;
#endif
}

}  // namespace

bool case_threads_abandoned() noexcept { return g_abandoned.load(); }

bool run_loop_settled() noexcept {
    return g_loop_waiting.load(std::memory_order_acquire) &&
           ResultChannel::results_waiting.load(std::memory_order_acquire) == 0;
}

std::size_t worker_count(const RunnerOptions& options) {
    if (options.test_threads) return *options.test_threads;
    if (const auto setting = process_environment(kThreadsVariable)) {
        const auto number = support::read_decimal(*setting, std::numeric_limits<std::size_t>::max());
        if (!number || number.value == 0)
            support::abort_with(
                concat(kThreadsVariable, " is `", support::shown(*setting), "`, should be a positive integer."));
        return static_cast<std::size_t>(number.value);
    }
    return usable_processors();
}

std::optional<std::chrono::seconds> case_time_limit() {
    const auto setting = process_environment(kTimeoutVariable);
    if (!setting) return std::nullopt;
    const auto number = support::read_decimal(*setting, std::numeric_limits<std::uint32_t>::max());
    if (!number)
        support::abort_with(
            concat(kTimeoutVariable, " is `", support::shown(*setting), "`, should be a whole number of seconds."));
    if (number.value == 0) return std::nullopt;
    return std::chrono::seconds(number.value);
}

namespace {

// When to look at a case's time limit again, or nothing when it is up now;
// `phase` then names a phase the case is not charged for that went past its
// own limit.
std::optional<Clock::time_point> limit_due(const StartedCase& started, Clock::duration limit, Clock::time_point now,
                                           std::string& phase) {
    CaseContext::Uncharged uncharged;
    if (started.context) uncharged = started.context->uncharged();
    const LimitCheck check = check_time_limit(started.start, limit, {}, {uncharged.ended, uncharged.since}, now);
    if (!check.over) return check.next;
    if (check.phase_over) phase = uncharged.phase;
    return std::nullopt;
}

}  // namespace

namespace {
std::atomic<bool> g_side_by_side{false};
}  // namespace

bool cases_side_by_side() noexcept { return g_side_by_side.load(std::memory_order_relaxed); }

IoResult execute(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                 ExecutionEvents& events, const ExecutionLimits& limits) {
    // A run inside a case (the runner's API called by a test) leaves the
    // outer run's answer as it found it.
    struct SideBySide {
        bool previous;
        explicit SideBySide(bool now) : previous(g_side_by_side.exchange(now, std::memory_order_relaxed)) {}
        ~SideBySide() { g_side_by_side.store(previous, std::memory_order_relaxed); }
        SideBySide(const SideBySide&) = delete;
        SideBySide& operator=(const SideBySide&) = delete;
    } side_by_side(workers > 1);
    const auto run = std::make_shared<RunShared>();
    run->capture = !options.no_capture;
    run->report_returned_failures = !options.quiet_returned_failures;
    run->time_settings = options.time_settings;
    run->case_directories = !run_directory().empty();
    run->one_at_a_time = workers == 1;
    run->worker_directory = worker_directory();
    // Several cases at once share one environment: it names the run's directory.
    if (run->case_directories && workers > 1) point_temporary_directory_at(run_directory());
    ResultChannel& channel = run->channel;

    // Cases stopped at their time limit: a result they send if they ever
    // finish is dropped.
    std::set<CaseId> abandoned;
    const auto next_result = [&](std::optional<Clock::time_point> deadline) -> std::optional<CompletedCase> {
        for (;;) {
            std::optional<CompletedCase> completed;
            {
                const Waiting waiting;
                completed = deadline ? channel.receive_until(*deadline) : std::optional<CompletedCase>(channel.receive());
            }
            if (!completed || !abandoned.contains(completed->id)) return completed;
        }
    };
    const auto finish = [&](CompletedCase completed, const std::optional<CaseThread>& thread, bool joined,
                            bool& stop) -> IoResult {
        if (thread) join_case(*thread, completed.outcome, joined);
        stop = options.fail_fast && completed.outcome.counts_as_failure();
        return events.case_finished(std::move(completed));
    };
    // A case still running at its limit: reported with what it has written,
    // its thread left to itself (what it writes later belongs to no case).
    const auto time_out = [&](const SelectedCase& selected, const StartedCase& started,
                              const std::string& phase) -> IoResult {
        CompletedCase completed;
        completed.id = selected.id;
        completed.descriptor = selected.descriptor;
        completed.outcome = CaseOutcome::time_limit_exceeded();
        if (run->time_settings) completed.exec_time = std::chrono::duration_cast<Duration>(*limits.time_limit);
        if (started.context) {
            // What hung was not the case's own code: a note names it, where
            // it is seen (a time-limit failure shows no output).
            if (!phase.empty())
                write_unowned(concat(
                    "note: ", phase, " ran for over ",
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kUnchargedLimitFactor *
                                                                                    *limits.time_limit)
                                       .count()),
                    " seconds (", std::to_string(kUnchargedLimitFactor),
                    " times the time limit, which does not charge the case for it) and was stopped with '",
                    support::shown(selected.descriptor.name), "'\n"));
            // Kept: the case's thread runs on and may still use it.
            if (!run->worker_directory.empty()) keep_worker_directory();
            else if (started.context->directory_made())
                if (std::optional<std::string> kept = settle_case_directory(started.context->directory(), true)) {
                    if (started.context->captures()) started.context->append(*kept);
                    else (void)report_err().write(*kept);
                }
            completed.output = started.context->take_output();
        }
        if (started.thread) {
            pthread_detach(started.thread->handle);
            g_abandoned = true;
        }
        abandoned.insert(selected.id);
        return events.case_finished(std::move(completed));
    };
    const bool stop_at_time_out = options.fail_fast || limits.return_after_time_limit;

    // The earlier of two moments, either of which may be absent.
    const auto earliest = [](std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
        if (!a) return b;
        if (!b) return a;
        return std::optional(std::min(*a, *b));
    };

    // What runs is taken a unit at a time: a group's cases together, one
    // after another, or one case of no group.
    const std::vector<std::size_t> starts = unit_starts(cases);
    if (workers == 1 || limits.claim != nullptr) {
        std::size_t position = 0;
        std::size_t unit_end = 0;
        const auto next_index = [&]() -> std::size_t {
            if (position < unit_end || limits.claim == nullptr) return position++;
            const std::size_t unit = limits.claim->fetch_add(1);
            if (unit + 1 >= starts.size()) return cases.size();
            position = starts[unit];
            unit_end = starts[unit + 1];
            return position++;
        };
        for (;;) {
            const std::size_t next = next_index();
            if (next >= cases.size()) break;
            const SelectedCase& selected = cases[next];
            if (IoResult failed = events.case_started(selected)) return failed;
            if (IoResult failed = events.deliver()) return failed;
            const StartedCase started = start_case(selected, options, run);
            // One case at a time: its thread has sent its result once it has
            // ended, so waiting for the thread alone wakes the main thread
            // once, or when the case reaches its limit or held-back events
            // are due.
            bool timed_out = false;
            std::string phase;
            std::optional<Clock::time_point> limit =
                limits.time_limit ? std::optional(started.start + *limits.time_limit) : std::nullopt;
            while (started.thread) {
                const std::optional<Clock::time_point> wake = earliest(limit, events.deliver_by());
                if (!wake) {
                    const Waiting waiting;
                    pthread_join(started.thread->handle, nullptr);
                    break;
                }
                const auto deadline = std::max(*wake, Clock::now()).time_since_epoch();
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
                const timespec until{static_cast<time_t>(seconds.count()),
                                     static_cast<long>((deadline - seconds).count())};
                const bool joined = [&] {
                    const Waiting waiting;
                    return join_by(started.thread->handle, until);
                }();
                if (joined) break;
                if (limit && Clock::now() >= *limit) {
                    if (const auto due = limit_due(started, *limits.time_limit, Clock::now(), phase)) {
                        limit = *due;
                    } else {
                        timed_out = true;
                        break;
                    }
                }
                if (IoResult failed = events.deliver()) return failed;
            }
            if (timed_out) {
                if (IoResult failed = time_out(selected, started, phase)) return failed;
                if (stop_at_time_out) break;
                continue;
            }
            bool stop = false;
            if (IoResult failed = finish(*next_result(std::nullopt), started.thread, true, stop)) return failed;
            if (stop) break;
        }
        return std::nullopt;
    }

    // The cases running now, by id. Each is due its long-running notice, and
    // its time limit when there is one, at times kept in `timers`, ordered by
    // time; a case leaves both when it finishes, so a long run holds nothing
    // for the cases it has finished.
    struct Running {
        StartedCase started;
        const SelectedCase* selected;
        std::size_t unit_next;  // the next case of its unit, up to unit_end
        std::size_t unit_end;
    };
    enum class Timer : std::uint8_t { Notice, Limit };
    std::set<std::tuple<Clock::time_point, CaseId, Timer>> timers;
    std::map<CaseId, std::pair<Clock::time_point, Clock::time_point>> timer_times;  // notice, limit
    // Cases still running when execute ends early are abandoned: their threads
    // are detached and finish on their own, holding what they share.
    std::map<std::size_t, Running> running;
    const struct Abandon {
        std::map<std::size_t, Running>& running;
        ~Abandon() {
            for (const auto& [id, entry] : running)
                if (entry.started.thread) {
                    pthread_detach(entry.started.thread->handle);
                    g_abandoned = true;
                }
        }
    } abandon{running};
    const auto forget_timers = [&](CaseId id) {
        const auto times = timer_times.find(id);
        if (times == timer_times.end()) return;
        timers.erase({times->second.first, id, Timer::Notice});
        timers.erase({times->second.second, id, Timer::Limit});
        timer_times.erase(times);
    };
    SharedState shared;
    std::size_t next_unit = 0;
    // Units whose next case waits for a worker: it takes the place its
    // unit's last case had, before any new unit starts.
    std::deque<std::pair<std::size_t, std::size_t>> continuing;
    const auto go_on = [&](const Running& ended) {
        if (ended.unit_next < ended.unit_end) continuing.emplace_back(ended.unit_next, ended.unit_end);
    };
    while (next_unit + 1 < starts.size() || !continuing.empty() || !running.empty()) {
        while (running.size() < workers && (next_unit + 1 < starts.size() || !continuing.empty())) {
            std::size_t index = 0;
            std::size_t unit_end = 0;
            if (!continuing.empty()) {
                std::tie(index, unit_end) = continuing.front();
                continuing.pop_front();
            } else {
                index = starts[next_unit];
                unit_end = starts[++next_unit];
            }
            const SelectedCase& selected = cases[index];
            if (IoResult failed = events.case_started(selected)) return failed;
            if (IoResult failed = events.deliver()) return failed;
            StartedCase started = start_case(selected, options, run);
            const Clock::time_point notice = started.start + limits.notice_after;
            const Clock::time_point limit =
                limits.time_limit ? started.start + *limits.time_limit : Clock::time_point::max();
            timers.emplace(notice, selected.id, Timer::Notice);
            if (limits.time_limit) timers.emplace(limit, selected.id, Timer::Limit);
            timer_times[selected.id] = {notice, limit};
            running[selected.id] = Running{std::move(started), &selected, index + 1, unit_end};
        }
        if (IoResult failed = events.deliver()) return failed;
        std::optional<CompletedCase> completed;
        bool slot_freed = false;
        while (!completed && !slot_freed) {
            const std::optional<Clock::time_point> first_timer =
                timers.empty() ? std::nullopt : std::optional(std::get<0>(*timers.begin()));
            completed = next_result(earliest(first_timer, events.deliver_by()));
            if (IoResult failed = events.deliver()) return failed;
            const Clock::time_point now = Clock::now();
            while (!timers.empty() && std::get<0>(*timers.begin()) <= now) {
                const auto [due, id, timer] = *timers.begin();
                timers.erase(timers.begin());
                const auto entry = running.find(id);
                if (entry == running.end()) continue;
                if (timer == Timer::Notice) {
                    if (IoResult failed = events.case_running_long(*entry->second.selected)) return failed;
                    continue;
                }
                if (completed && completed->id == id) continue;  // it made it after all
                std::string phase;
                if (const auto due = limit_due(entry->second.started, *limits.time_limit, now, phase)) {
                    // A phase it is not charged for ran: not up yet.
                    timers.emplace(*due, id, Timer::Limit);
                    timer_times[id].second = *due;
                    continue;
                }
                forget_timers(id);
                const Running late = std::move(entry->second);
                running.erase(entry);
                go_on(late);
                if (IoResult failed = time_out(*late.selected, late.started, phase)) return failed;
                if (stop_at_time_out) return std::nullopt;
                slot_freed = true;
            }
        }
        if (!completed) continue;
        // What the cases share, looked at as each ends: a change since the
        // last look was made by one of the cases running since then, all of
        // them still in `running`.
        if (std::string changed = shared.look_again(); !changed.empty()) {
            std::vector<std::string_view> names;
            for (const auto& [id, entry] : running)
                if (entry.started.thread) names.push_back(entry.selected->descriptor.name);
            if (IoResult failed = events.run_note(hazard_note(changed, names))) return failed;
        }
        std::optional<CaseThread> thread;
        if (auto entry = running.extract(completed->id)) {
            go_on(entry.mapped());
            thread = std::move(entry.mapped().started.thread);
        }
        forget_timers(completed->id);
        bool stop = false;
        if (IoResult failed = finish(std::move(*completed), thread, false, stop)) return failed;
        if (stop) break;
    }
    return std::nullopt;
}

}  // namespace caserunner
