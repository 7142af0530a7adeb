#include "runner/execution.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "support/number.hpp"
#include "support/text.hpp"
#include "runner/abort_report.hpp"
#include "runner/case_context.hpp"
#include "runner/core.hpp"
#include "runner/processors.hpp"
#include "runner/standard_streams.hpp"
#include "support/abort.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;
using support::concat;

// Many case threads send, the main thread receives, in sending order.
class ResultChannel {
public:
    void send(CompletedCase completed) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(completed));
        }
        ready_.notify_one();
    }
    CompletedCase receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        return pop();
    }
    std::optional<CompletedCase> receive_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
        return pop();
    }

private:
    CompletedCase pop() {
        CompletedCase front = std::move(queue_.front());
        queue_.pop_front();
        return front;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CompletedCase> queue_;
};

// Whether a case's thread ended by an abort after it had sent its result.
struct ThreadState {
    std::atomic<bool> ended_by_abort{false};
};

struct CaseThread {
    pthread_t handle;
    std::shared_ptr<ThreadState> state;
};

// What a case needs from its run. Case threads and execute share it, so a case
// that an early ending abandons keeps it alive for as long as it still runs.
struct RunShared {
    ResultChannel channel;
    bool capture = true;
    std::optional<CaseTimeSettings> time_settings;
};

std::string location_of(const CaseDescriptor& d) {
    std::string site = declaration_site(d);
    return site.empty() ? std::string("an unknown location") : site;
}

// Stack size of case threads: 2 MiB unless RUNNER_MIN_STACK gives a byte count.
std::size_t case_stack_size() {
    static const std::size_t size = [] {
        std::size_t bytes = 2 * 1024 * 1024;
        if (const auto setting = process_environment("RUNNER_MIN_STACK"))
            if (const auto number = support::read_decimal(*setting, std::numeric_limits<std::size_t>::max()))
                bytes = static_cast<std::size_t>(number.value);
        return std::max<std::size_t>(bytes, PTHREAD_STACK_MIN);
    }();
    return size;
}

// One case on its way: what its thread runs, and how the case ended.
struct CaseJob {
    SelectedCase selected;
    std::shared_ptr<RunShared> run;
    std::shared_ptr<ThreadState> state;
    std::shared_ptr<CaseContext> context;
    CaseEnding ending;
    bool body_ended = false;    // the entry returned or aborted
    bool ended_thread = false;  // by pthread_exit or cancellation
    Clock::time_point start;
    std::optional<Duration> exec_time;
};

constexpr std::string_view kEndedThreadNote =
    "the case ended its thread before it returned (pthread_exit or thread cancellation)";

// Writes an abort report where the case's output goes.
void report_abort(const CaseJob& job, const AbortInfo& info) {
    const std::string report = abort_report(info, location_of(job.selected.descriptor));
    if (job.context->captures()) job.context->append(report);
    else (void)report_err().write(report);
}

// Runs the case's entry on the calling thread, which works for the case
// from here until finish_case.
void run_case_body(CaseJob& job) {
    const CaseDescriptor& d = job.selected.descriptor;
    set_current_case(job.context.get());
    job.start = Clock::now();
    try {
        if (d.entry.run_case != nullptr) {
            if (std::optional<std::string> failure = d.entry.run_case()) {
                // A returned failure text is an abort carrying that text,
                // located at the case's declaration.
                AbortInfo info;
                info.message = std::move(*failure);
                report_abort(job, info);
                job.ending.aborted = true;
                job.ending.message = std::move(info.message);
            }
        } else if (d.entry.run_benchmark != nullptr) {
            d.entry.run_benchmark();
        }
    } catch (...) {
        // pthread_exit and cancellation unwind the thread with an exception
        // that is not a C++ one: the thread must go on unwinding. (Naming
        // its type in a handler binds a reference to nothing.)
        if (abi::__cxa_current_exception_type() == nullptr) {
            job.ended_thread = true;
            throw;
        }
        const AbortInfo info = describe_abort(std::current_exception());
        job.ending = {true, info.is_text, info.message, info.type_name};
        report_abort(job, info);
    }
    if (job.run->time_settings) job.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - job.start);
    job.body_ended = true;
}

// The result of a case whose body has ended, however it ended; the calling
// thread works for no case afterwards.
CompletedCase finish_case(CaseJob& job) {
    const CaseDescriptor& d = job.selected.descriptor;
    if (job.run->time_settings && !job.exec_time)
        job.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - job.start);
    CompletedCase completed;
    completed.id = job.selected.id;
    completed.descriptor = d;
    completed.outcome = job.ended_thread ? CaseOutcome::failed_with(std::string(kEndedThreadNote))
                                         : determine_outcome(d, job.ending, job.run->time_settings, job.exec_time);
    completed.exec_time = job.exec_time;
    completed.output = job.context->take_output();
    set_current_case(nullptr);
    return completed;
}

// Sends a case thread's result as the thread ends: after the destructors of
// the thread_local objects its case created (so what they print belongs to
// the case), and also when the case ends its thread with pthread_exit. The
// C library also destroys the thread_local objects of a thread that calls
// exit(), before the exit handlers run: the thread then stays with its case,
// so that the handlers name it, and sends nothing.
struct CaseThreadEnd {
    std::unique_ptr<CaseJob> job;
    ~CaseThreadEnd() {
        if (!job) return;
        if (!job->body_ended && !job->ended_thread) {
            (void)job.release();
            return;
        }
        const std::shared_ptr<RunShared> run = job->run;
        const std::shared_ptr<ThreadState> state = job->state;
        run->channel.send(finish_case(*job));
        // Anything that aborts from here on does so after the result was sent.
        try {
            job.reset();
        } catch (...) {
            state->ended_by_abort = true;
        }
    }
};

void* run_case_thread(void* raw) {
    // The thread's first thread_local object with a destructor, so the last
    // one destroyed.
    thread_local CaseThreadEnd end;
    end.job.reset(static_cast<CaseJob*>(raw));
    const std::string_view name = end.job->selected.descriptor.name;
    // The system keeps 15 bytes of a thread name; reports use the full name.
    const std::string short_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), short_name.c_str());
    set_thread_name(name);
    run_case_body(*end.job);
    return nullptr;
}

// While the main thread runs a case itself, a case that ends the main
// thread would leave the run without its reporter: the process ends then,
// with the run failed.
struct MainThreadGuard {
    const CaseDescriptor* running = nullptr;
    ~MainThreadGuard() {
        if (running == nullptr) return;
        (void)report_err().write(concat("error: the case '", support::shown(running->name),
                                        "' ended the runner's main thread; the run stops here\n"));
        std::_Exit(kExitFailure);
    }
};

// The case on the main thread, when the system allows no more threads: it
// reports under its own name, as on a thread of its own.
CompletedCase run_on_main_thread(CaseJob& job) {
    thread_local MainThreadGuard guard;
    const std::string_view main_name = thread_name();
    set_thread_name(job.selected.descriptor.name);
    guard.running = &job.selected.descriptor;
    run_case_body(job);
    guard.running = nullptr;
    set_thread_name(main_name);
    return finish_case(job);
}

// Starts a case: an ignored one is reported at once; otherwise a thread of
// its own, or the main thread when the system allows no more threads.
std::optional<CaseThread> start_case(const SelectedCase& selected, const RunnerOptions& options,
                                     const std::shared_ptr<RunShared>& run) {
    ResultChannel& channel = run->channel;
    if (!options.run_cases || selected.descriptor.ignore) {
        CompletedCase ignored;
        ignored.id = selected.id;
        ignored.descriptor = selected.descriptor;
        ignored.outcome = CaseOutcome::ignored();
        channel.send(std::move(ignored));
        return std::nullopt;
    }
    auto state = std::make_shared<ThreadState>();
    auto job = std::make_unique<CaseJob>();
    job->selected = selected;
    job->run = run;
    job->state = state;
    job->context = std::make_shared<CaseContext>(selected.id, selected.descriptor, run->capture);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, case_stack_size());
    pthread_t handle;
    const int created = pthread_create(&handle, &attributes, run_case_thread, job.get());
    pthread_attr_destroy(&attributes);
    if (created == 0) {
        (void)job.release();  // the thread owns it now
        return CaseThread{handle, std::move(state)};
    }
    if (created == EAGAIN) {
        channel.send(run_on_main_thread(*job));
        return std::nullopt;
    }
    support::abort_with(concat("failed to spawn thread to run test: ", std::strerror(created)));
}

void join(const std::optional<CaseThread>& thread, CaseOutcome& outcome, bool joined) {
    if (!thread) return;
    if (!joined) {
        // The thread has sent its result and is ending; it is usually gone
        // within microseconds, sooner than a sleep and wake-up would take.
        const auto until = Clock::now() + std::chrono::microseconds(50);
        while (pthread_tryjoin_np(thread->handle, nullptr) != 0)
            if (Clock::now() >= until) {
                pthread_join(thread->handle, nullptr);
                break;
            }
    }
    if (thread->state->ended_by_abort && outcome.kind == CaseOutcome::Kind::Ok)
        outcome = CaseOutcome::failed_with("panicked after reporting success");
}

// Whether a time has reached a limit, for every limit up to 2^64 - 1 ms:
// t ns >= L ms exactly when the whole milliseconds of t are at least L, which
// compares without multiplying L into overflow.
bool reaches(Duration time, Milliseconds limit) noexcept {
    const auto whole_millis = time.count() < 0 ? 0 : static_cast<std::uint64_t>(time.count()) / 1'000'000;
    return limit.count() <= whole_millis;
}

std::string location_suffix(const CaseDescriptor& d) {
    std::string site = declaration_site(d);
    return site.empty() ? site : concat(" at ", site);
}

}  // namespace

std::string declaration_site(const CaseDescriptor& d) {
    if (d.source_path.empty()) return {};
    return concat(d.source_path, ":", std::to_string(d.start_line), ":", std::to_string(d.start_col));
}

TimeThresholds thresholds_for(CaseKind kind, const CaseTimeSettings& settings) noexcept {
    switch (kind) {
        case CaseKind::Unit: return settings.unit;
        case CaseKind::Integration: return settings.integration;
        case CaseKind::Doc: return settings.doc;
        case CaseKind::Unknown: break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

TimeClass classify_time(const CaseDescriptor& descriptor, Duration exec_time,
                        const CaseTimeSettings& settings) noexcept {
    const TimeThresholds limits = thresholds_for(descriptor.kind, settings);
    if (reaches(exec_time, limits.critical)) return TimeClass::Critical;
    if (reaches(exec_time, limits.warn)) return TimeClass::Warn;
    return TimeClass::Normal;
}

CaseOutcome determine_outcome(const CaseDescriptor& d, const CaseEnding& ending,
                              const std::optional<CaseTimeSettings>& time_settings,
                              const std::optional<Duration>& exec_time) {
    CaseOutcome outcome;
    switch (d.should_panic.mode) {
        case ShouldPanic::Mode::No:
            outcome = ending.aborted ? CaseOutcome::failed() : CaseOutcome::ok();
            break;
        case ShouldPanic::Mode::Yes:
        case ShouldPanic::Mode::YesWithMessage: {
            if (!ending.aborted) {
                outcome = CaseOutcome::failed_with(concat("test did not panic as expected", location_suffix(d)));
                break;
            }
            if (d.should_panic.mode == ShouldPanic::Mode::Yes) {
                outcome = CaseOutcome::ok();
                break;
            }
            const std::string_view expected = d.should_panic.expected;
            if (!ending.text) {
                outcome = CaseOutcome::failed_with(concat("expected panic with string value,\n found non-string value: `",
                                                          ending.type_name, "`\n     expected substring: ",
                                                          support::debug_quoted(expected)));
            } else if (ending.message.find(expected) != std::string::npos) {
                outcome = CaseOutcome::ok();
            } else {
                outcome = CaseOutcome::failed_with(concat(
                    "panic did not contain expected string\n      panic message: ", support::debug_quoted(ending.message),
                    "\n expected substring: ", support::debug_quoted(expected)));
            }
            break;
        }
    }
    if (outcome.kind == CaseOutcome::Kind::Ok && time_settings && time_settings->fail_on_excess && exec_time &&
        classify_time(d, *exec_time, *time_settings) == TimeClass::Critical)
        outcome = CaseOutcome::time_limit_exceeded();
    return outcome;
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

IoResult execute(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                 ExecutionEvents& events, std::chrono::milliseconds notice_after) {
    const auto run = std::make_shared<RunShared>();
    run->capture = !options.no_capture;
    run->time_settings = options.time_settings;
    ResultChannel& channel = run->channel;
    const auto finish = [&](CompletedCase completed, const std::optional<CaseThread>& thread, bool joined,
                            bool& stop) -> IoResult {
        join(thread, completed.outcome, joined);
        stop = options.fail_fast && completed.outcome.counts_as_failure();
        return events.case_finished(std::move(completed));
    };

    if (workers == 1) {
        for (const SelectedCase& selected : cases) {
            if (IoResult failed = events.case_started(selected.descriptor)) return failed;
            const std::optional<CaseThread> thread = start_case(selected, options, run);
            // One case at a time: its thread has sent its result once it has
            // ended, so waiting for the thread alone wakes the main thread once.
            if (thread) pthread_join(thread->handle, nullptr);
            bool stop = false;
            if (IoResult failed = finish(channel.receive(), thread, true, stop)) return failed;
            if (stop) break;
        }
        return std::nullopt;
    }

    // The cases running now, by id. Each is due its long-running notice at a
    // time kept in `notices`, ordered by that time; a case leaves both when it
    // finishes, so a long run holds nothing for the cases it has finished.
    struct Running {
        std::optional<CaseThread> thread;
        const SelectedCase* selected;
        std::optional<Clock::time_point> notice_due;
    };
    // Cases still running when execute ends early are abandoned: their threads
    // are detached and finish on their own, holding what they share.
    std::map<std::size_t, Running> running;
    const struct Abandon {
        std::map<std::size_t, Running>& running;
        ~Abandon() {
            for (const auto& [id, entry] : running)
                if (entry.thread) pthread_detach(entry.thread->handle);
        }
    } abandon{running};
    std::set<std::pair<Clock::time_point, std::size_t>> notices;  // (due, case id)
    std::size_t next = 0;
    while (next < cases.size() || !running.empty()) {
        while (running.size() < workers && next < cases.size()) {
            const SelectedCase& selected = cases[next++];
            const Clock::time_point due = Clock::now() + notice_after;
            if (IoResult failed = events.case_started(selected.descriptor)) return failed;
            running[selected.id] = Running{start_case(selected, options, run), &selected, due};
            notices.emplace(due, selected.id);
        }
        std::optional<CompletedCase> completed;
        while (!completed) {
            completed = notices.empty() ? channel.receive() : channel.receive_until(notices.begin()->first);
            const Clock::time_point now = Clock::now();
            while (!notices.empty() && notices.begin()->first <= now) {
                Running& late = running.at(notices.begin()->second);
                notices.erase(notices.begin());
                late.notice_due.reset();
                if (IoResult failed = events.case_running_long(late.selected->descriptor)) return failed;
            }
        }
        std::optional<CaseThread> thread;
        if (auto entry = running.extract(completed->id)) {
            if (entry.mapped().notice_due) notices.erase({*entry.mapped().notice_due, completed->id});
            thread = std::move(entry.mapped().thread);
        }
        bool stop = false;
        if (IoResult failed = finish(std::move(*completed), thread, false, stop)) return failed;
        if (stop) break;
    }
    return std::nullopt;
}

}  // namespace runner
