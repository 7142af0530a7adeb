#include "runner/supervision/worker.hpp"
#include "runner/front_end.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runner/execution/abort_report.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/execution/case_thread.hpp"
#include "caserunner/core.hpp"
#include "runner/execution/leftover_timers.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/isolation/case_directories.hpp"
#include "runner/output/standard_streams.hpp"
#include "runner/supervision/wire.hpp"
#include "runner/supervision/worker_start.hpp"
#include "caserunner/support/abort.hpp"

namespace caserunner {
namespace {

std::atomic<pid_t> g_worker{0};
std::atomic<int> g_ending_fd{-1};
wire::Key g_key;  // set before any case runs
// The first thread that ends the process says how; any other waits for the
// process to end.
std::atomic<bool> g_ending_claimed{false};

// The signals that end a process unless handled, which code under test may
// raise or cause.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP,   SIGSYS,  SIGTERM, SIGINT,
                                 SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// A descriptor as it was when the worker began: the same number must still
// name the same open pipe.
struct Identity {
    int fd = -1;
    DescriptorIdentity seen;
    bool whole() const noexcept {
        const DescriptorIdentity now = caserunner::identity_of(fd);
        return now.open && now == seen;
    }
};

Identity identity_at_start(int fd) noexcept { return {fd, caserunner::identity_of(fd)}; }

// Events go out as they happen: a case's start before its thread begins,
// its result at the next moment the run loop delivers, before it waits for
// anything. So the stream is in the order of what happened, and bytes a
// case writes into the pipe fall between its own start and result. A
// result not yet written when another thread ends the process is written
// by that thread (write_held), so a case that finished is never lost
// and never run again. The board is marked before a start goes out and
// after a result has: the supervisor takes no frame for a case the board
// does not show as started.
class WireEvents final : public ExecutionEvents {
public:
    WireEvents(const WorkerPipes& pipes) : pipes_(pipes), seal_{pipes.key, 0} {
        descriptors_[0] = identity_at_start(pipes.events);
        descriptors_[1] = identity_at_start(pipes.ending);  // checked when the process ends
        note_cpu_limit([]() noexcept -> long long {
            const CaseContext* context = current_case();
            return context != nullptr ? static_cast<long long>(context->id()) : -1;
        });
    }

    IoResult case_started(const SelectedCase& selected) override {
        // A case lowered a hard limit that cannot be raised again: with no
        // case running, the worker says it is done (the case it took is
        // not started), and a fresh one runs the rest under the limits
        // the run began with.
        if (in_flight_.empty() && limits_left_lowered()) {
            if (IoResult failed = done()) return failed;
            exit_now(0);
        }
        pipes_.board->mark(selected.id, CaseBoard::Started);
        in_flight_.push_back(selected.id);
        starting_.push_back(selected.id);
        const Held held(*this);
        wire::append_started(buffer_, seal_, selected.id);
        return std::nullopt;
    }
    IoResult case_running_long(const SelectedCase& selected) override {
        {
            const Held held(*this);
            wire::append_running_long(buffer_, seal_, selected.id);
        }
        return deliver();
    }
    IoResult case_finished(CompletedCase completed) override {
        abandoned_ |= completed.outcome.kind == CaseOutcome::Kind::TimeLimitExceeded;
        std::erase(in_flight_, completed.id);
        finished_since_check_.push_back(completed.id);
        // Timers and a CPU limit a case left behind would strike whichever
        // case runs when they fire: cleared when the case that set them
        // ends, or when no case runs.
        clear_leftover_timers(static_cast<long long>(completed.id), in_flight_.empty());
        const Held held(*this);
        wire::append_finished(buffer_, seal_, completed);
        unmarked_.push_back(completed.id);
        return std::nullopt;
    }
    IoResult run_note(std::string text) override {
        const Held held(*this);
        wire::append_note(buffer_, seal_, text);
        return std::nullopt;
    }
    IoResult deliver() override { return flush(); }
    std::optional<Clock::time_point> deliver_by() const override {
        const Held held(const_cast<WireEvents&>(*this));
        if (buffer_.empty()) return std::nullopt;
        return Clock::now();
    }
    IoResult done() {
        {
            const Held held(*this);
            wire::append_done(buffer_, seal_);
        }
        return flush();
    }

    // Every result held so far, written now.
    IoResult write_results() { return flush(); }
    // A case was stopped at its time limit: its thread runs on, stuck.
    bool abandoned_cases() const noexcept { return abandoned_; }

    // From the thread that ends the process: what is held goes out first.
    // The run loop is given a moment (100 ms at most) to hand on the results
    // it has been sent and write them; if it is the thread ending the
    // process, it never does, and what it holds is written as it is.
    // Then the frame that says how the process ends: on the ending pipe,
    // or, when a case has closed or replaced that one, after the events.
    void write_held(const wire::EndingView& ending) noexcept {
        bool held = false;
        for (int tries = 0;; ++tries) {
            if (!busy_.exchange(true, std::memory_order_acquire)) {
                held = true;
                if ((buffer_.empty() && run_loop_settled()) || tries >= 1000) break;
                busy_.store(false, std::memory_order_release);
                held = false;
            } else if (tries >= 2000) {
                break;
            }
            const timespec pause{0, 100'000};
            ::nanosleep(&pause, nullptr);
        }
        const bool events_whole = held && descriptors_[0].whole();
        if (events_whole && !buffer_.empty() && wire_write(pipes_.events, buffer_.data(), buffer_.size()))
            mark_finished();
        if (held) buffer_.clear();
        if (events_whole && !descriptors_[1].whole()) wire::write_ending(pipes_.events, seal_.key, ending, seal_.next++);
        else wire::write_ending(pipes_.ending, seal_.key, ending, 0);
        // Stays held: the process is ending.
    }

private:
    // The buffer, held against the thread that may end the process.
    struct Held {
        explicit Held(WireEvents& events) noexcept : events_(events) {
            while (events_.busy_.exchange(true, std::memory_order_acquire)) ::sched_yield();
        }
        ~Held() { events_.busy_.store(false, std::memory_order_release); }
        WireEvents& events_;
    };

    static bool wire_write(int fd, const char* data, std::size_t size) noexcept {
        return !write_all(fd, std::string_view(data, size));
    }

    void mark_finished() noexcept {
        for (const CaseId id : unmarked_) pipes_.board->mark(id, CaseBoard::Finished);
        unmarked_.clear();
    }

    IoResult flush() {
        if (buffer_.empty()) return std::nullopt;
        check_descriptors();
        const Held held(*this);
        IoResult failed = write_all(pipes_.events, buffer_);
        buffer_.clear();
        starting_.clear();
        if (!failed) mark_finished();
        return failed;
    }

    // A case that closed or replaced the runner's descriptors (code that
    // closes every descriptor before it spawns a child does) ends the
    // worker here, with the cases that may have done it on the board.
    void check_descriptors() {
        if (descriptors_[0].whole()) {
            finished_since_check_.clear();
            return;
        }
        // A case whose start is still in the buffer has not begun to run.
        for (const CaseId id : finished_since_check_) pipes_.board->mark(id, CaseBoard::Suspect);
        for (const CaseId id : in_flight_)
            if (std::find(starting_.begin(), starting_.end(), id) == starting_.end())
                pipes_.board->mark(id, CaseBoard::Suspect);
        exit_now(kDamagedDescriptorsStatus);
    }

    WorkerPipes pipes_;
    wire::Seal seal_;
    Identity descriptors_[2];
    std::atomic<bool> busy_{false};
    std::string buffer_;
    std::vector<CaseId> unmarked_;             // results in the buffer
    std::vector<CaseId> in_flight_;            // started, not finished
    std::vector<CaseId> starting_;             // started, their start not yet written
    std::vector<CaseId> finished_since_check_;  // since the descriptors were last seen whole
    bool abandoned_ = false;
};

std::atomic<WireEvents*> g_events{nullptr};
std::atomic<CaseBoard*> g_board{nullptr};

// Blocks the calling thread until the process ends.
[[noreturn]] void wait_for_the_end() noexcept {
    for (;;) ::pause();
}

bool claim_ending() noexcept { return !g_ending_claimed.exchange(true); }

// `owner`: the case the ending is laid at when no thread of a case caused
// it (the one that set the timer whose signal it is), or -1.
void write_ending(std::string_view how, int signal, bool by_case, long long owner = -1) noexcept {
    wire::EndingView ending;
    ending.how = how;
    ending.signal = signal;
    if (CaseContext* context = by_case ? current_case() : nullptr) {
        ending.has_case = true;
        ending.case_id = context->id();
        ending.output = context->output_at_end();
    } else if (owner >= 0) {
        ending.has_case = true;
        ending.case_id = static_cast<std::uint64_t>(owner);
    }
    if (WireEvents* events = g_events.load()) events->write_held(ending);
    else wire::write_ending(g_ending_fd.load(), g_key, ending, 0);
}

// exit, _exit, _Exit or quick_exit in the worker: the case whose thread
// calls it ends the process; the worker ends it at once, so that no static
// destructor runs under cases still running.
void on_process_ending(std::string_view function, int status) {
    if (!claim_ending()) wait_for_the_end();
    const std::string how = ending_text(function, status);
    write_ending(how, 0, true);
    if (status >= 0) exit_now(status);
}

// Whether a signal was caused or raised by the thread it is delivered to: a
// fault, or a signal the process sent to itself with raise() or abort().
// A timer's or a limit's signal strikes whichever thread is there.
bool caused_here(int signal, const siginfo_t* info) noexcept {
    if (is_leftover_signal(signal)) return false;
    if (info->si_code > 0) return true;
    return info->si_code == SI_TKILL && info->si_pid == ::getpid();
}

// A SIGXCPU the system sent for a CPU limit that has been lifted since (the
// case that lowered it ended, and the limit came back before the signal
// was delivered): it strikes no case.
bool is_stale_cpu_signal(int signal, const siginfo_t* info) noexcept {
    if (signal != SIGXCPU || info->si_code != SI_KERNEL) return false;
    rlimit limit{};
    rusage used{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0 || ::getrusage(RUSAGE_SELF, &used) != 0) return false;
    const auto seconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    return limit.rlim_cur == RLIM_INFINITY || seconds < limit.rlim_cur;
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
    if (::getpid() == g_worker.load() && is_stale_cpu_signal(signal, info)) return;
    if (::getpid() == g_worker.load()) {
        if (!claim_ending()) wait_for_the_end();
        write_ending("signal", signal, caused_here(signal, info), leftover_owner(signal));
    }
    // Ends the process by the signal itself, as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        // A signal the program was started to ignore (nohup's SIGHUP) ends
        // nothing, and stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// A stack of its own for the handler, so that a case that overflows its
// thread's stack is still reported: each case thread's stack block holds one.
void use_signal_stack(void* stack, std::size_t size) {
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    ::sigaltstack(&alternate, nullptr);
}

}  // namespace

namespace {
// A byte a case, one that says the worker lingers and one that it has
// entered, then the clocks, aligned.
std::size_t clocks_offset(std::size_t size) {
    constexpr std::size_t kAlign = 64;
    return (size + 2 + kAlign - 1) / kAlign * kAlign;
}
}  // namespace

CaseBoard::CaseBoard(std::size_t ids, bool by_descriptor) : size_(std::max<std::size_t>(ids, 1)) {
    bytes_ = clocks_offset(size_) + size_ * sizeof(SharedClock);
    if (!by_descriptor) {
        map(-1);
        return;
    }
    fd_ = ::memfd_create("caserunner-board", MFD_CLOEXEC);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) return;
    map(fd_);
}

CaseBoard::CaseBoard(std::size_t ids, int fd) : size_(std::max<std::size_t>(ids, 1)) {
    bytes_ = clocks_offset(size_) + size_ * sizeof(SharedClock);
    struct stat held {};
    // Only a board of the size this run expects.
    if (::fstat(fd, &held) == 0 && static_cast<std::size_t>(held.st_size) == bytes_) map(fd);
    ::close(fd);
}

void CaseBoard::map(int fd) {
    // Zero pages: every state Waiting, every clock with nothing uncharged.
    void* memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, fd < 0 ? MAP_SHARED | MAP_ANONYMOUS : MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return;
    states_ = static_cast<unsigned char*>(memory);
    clocks_ = reinterpret_cast<SharedClock*>(states_ + clocks_offset(size_));
}

CaseBoard::~CaseBoard() {
    if (states_ != nullptr) ::munmap(states_, bytes_);
    if (fd_ >= 0) ::close(fd_);
}

void CaseBoard::set_entered() noexcept {
    if (states_ != nullptr) std::atomic_ref<unsigned char>(states_[size_ + 1]).store(1, std::memory_order_release);
}

bool CaseBoard::entered() const noexcept {
    return states_ != nullptr && std::atomic_ref<unsigned char>(states_[size_ + 1]).load(std::memory_order_acquire) != 0;
}

void CaseBoard::set_lingering() noexcept {
    if (states_ != nullptr) std::atomic_ref<unsigned char>(states_[size_]).store(1, std::memory_order_release);
}

bool CaseBoard::lingering() const noexcept {
    return states_ != nullptr && std::atomic_ref<unsigned char>(states_[size_]).load(std::memory_order_acquire) != 0;
}

void CaseBoard::set_uncharged(std::size_t id, Uncharged uncharged) noexcept {
    if (clocks_ == nullptr || id >= size_) return;
    clocks_[id].total.store(uncharged.total, std::memory_order_relaxed);
    clocks_[id].since.store(uncharged.since, std::memory_order_release);
}

CaseBoard::Uncharged CaseBoard::uncharged(std::size_t id) const noexcept {
    if (clocks_ == nullptr || id >= size_) return {};
    const std::int64_t since = clocks_[id].since.load(std::memory_order_acquire);
    return {clocks_[id].total.load(std::memory_order_relaxed), since};
}

void CaseBoard::mark(std::size_t id, State state) noexcept {
    if (states_ != nullptr && id < size_) std::atomic_ref<unsigned char>(states_[id]).store(state, std::memory_order_relaxed);
}

CaseBoard::State CaseBoard::state(std::size_t id) const noexcept {
    if (states_ == nullptr || id >= size_) return Waiting;
    return static_cast<State>(std::atomic_ref<unsigned char>(states_[id]).load(std::memory_order_relaxed));
}

bool in_worker_process() noexcept { return g_worker.load() == ::getpid(); }

void prepare_workers() {
    // Done once, before the first worker is forked: what the worker would
    // otherwise write to pages it shares with the supervisor, each write a
    // page copied. The supervisor never writes through the routed streams,
    // and the handlers leave a process that is not a worker to the signal.
    static const bool prepared = [] {
        install_capture_safeguards();
        report_uncaught_aborts_into_cases();
        inherit_case_in_new_threads();
        install_signal_handlers();
        share_backtrace_hint();
        // Where every thread comes with an alternate signal stack already
        // (under AddressSanitizer, which also frees it as the thread ends),
        // that one serves; otherwise each case thread gets the one of its
        // stack block.
        stack_t inherited{};
        if (::sigaltstack(nullptr, &inherited) == 0 && (inherited.ss_flags & SS_DISABLE) != 0)
            set_case_thread_setup(&use_signal_stack);
        return true;
    }();
    (void)prepared;
}

namespace {


// In a GoogleTest process, threads a test left running live until the whole
// run ends, and what they report then still fails it. A worker done with
// its cases while such threads run gives them that time: its results go out
// now, and it ends once the supervisor releases it, when every case of the
// run is reported or no other worker runs a case. One whose case was stopped at its time limit ends at once: its
// stuck thread goes with it.
IoResult linger_for_threads(WireEvents& events, CaseBoard& board, int release, int threads_at_start) {
    if (release < 0 || events.abandoned_cases() || process_thread_count() <= threads_at_start) return std::nullopt;
    // Marked before the results go out: the supervisor reading them sees it.
    board.set_lingering();
    if (IoResult failed = events.write_results()) return failed;
    pollfd ended{release, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

}  // namespace

void run_worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                const ExecutionLimits& limits, WorkerPipes pipes) {
    const int threads_at_start = process_thread_count();
    g_worker = ::getpid();
    g_ending_fd = pipes.ending;
    g_key = pipes.key;
    capture_in_this_process();
    become_worker_streams(pipes.streams);
    set_process_ending_handler(&on_process_ending);

    WireEvents events(pipes);
    g_events = &events;
    // The supervisor's own look at each case's time limit leaves out what
    // the case is not charged for, as the worker's does.
    g_board = pipes.board;
    CaseContext::set_uncharged_listener([](std::size_t id, std::int64_t total, std::int64_t since) noexcept {
        if (CaseBoard* board = g_board.load()) board->set_uncharged(id, {total, since});
    });
    // One directory for the worker's life, as the front-end asks, where its
    // cases run one at a time.
    if (options.directory_per_worker && (options.isolation == Isolation::Process || workers == 1))
        (void)open_worker_directory();
    IoResult failed;
    try {
        failed = execute(cases, options, workers, events, limits);
        if (!failed) failed = linger_for_threads(events, *pipes.board, pipes.release, threads_at_start);
        // Out before the tear-downs, which may hang.
        if (!failed) failed = events.write_results();
        if (!failed) {
            // A tear-down that hangs is named, and fails the run.
            const auto hung = [](const std::string& error) {
                if (claim_ending()) wire::write_ending(g_ending_fd.load(), g_key, {false, 0, error, -1, {}}, 0);
                exit_now(kExitFailure);
            };
            const std::optional<std::string> error =
                limits.time_limit ? front_end::after_last_case(*limits.time_limit, hung) : front_end::after_last_case();
            if (error) {
                // Told as the runner's own failure, after every result: the
                // supervisor fails the run with it.
                (void)events.write_results();
                if (claim_ending()) wire::write_ending(pipes.ending, pipes.key, {false, 0, *error, -1, {}}, 0);
                exit_now(kExitFailure);
            }
        }
        close_worker_directory();
        if (!failed) failed = events.done();
    } catch (...) {
        // The runner itself failed here (a thread that could not be
        // started): the supervisor reports that and ends the run.
        const AbortInfo info = describe_abort(std::current_exception());
        if (claim_ending())
            wire::write_ending(pipes.ending, pipes.key, {false, 0, info.is_text ? info.message : kNonTextMessage, -1, {}},
                               0);
        exit_now(kExitFailure);
    }
    // A failed write means the supervisor is gone: nothing is left to do.
    exit_now(failed ? kExitFailure : 0);
}

}  // namespace caserunner
