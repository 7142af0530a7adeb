#include "runner/supervision/worker.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "runner/execution/abort_report.hpp"
#include "runner/capture/case_context.hpp"
#include "runner/execution/case_thread.hpp"
#include "caserunner/core.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/output/standard_streams.hpp"
#include "runner/supervision/wire.hpp"
#include "caserunner/support/abort.hpp"

namespace caserunner {
namespace {

std::atomic<pid_t> g_worker{0};
std::atomic<int> g_ending_fd{-1};
// The first thread that ends the process says how; any other waits for the
// process to end.
std::atomic<bool> g_ending_claimed{false};

// The signals that end a process unless handled, which code under test may
// raise or cause.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGABRT, SIGTRAP, SIGSYS,
                                 SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// How long an event may wait to go out with the ones after it.
constexpr std::chrono::milliseconds kHoldBack{2};

// Events go into one buffer. With several workers it is written at most a
// moment (kHoldBack) after the first of them, so that a run of quick cases
// costs a write and a wake-up of the supervisor now and then, not for every
// case; results held back when the process dies are lost, and their cases
// run again. With one worker it is written as each case starts: a case's
// result and the next one's start together, so that a line of the report
// is never broken by another. The board says at once which cases have
// started and finished.
class WireEvents final : public ExecutionEvents {
public:
    WireEvents(int fd, CaseBoard& board, bool hold_back) : fd_(fd), board_(board), hold_back_(hold_back) {}

    IoResult case_started(const SelectedCase& selected) override {
        board_.mark(selected.id, CaseBoard::Started);
        hold(wire::append_started, selected.id);
        return std::nullopt;
    }
    IoResult case_running_long(const SelectedCase& selected) override {
        hold(wire::append_running_long, selected.id);
        return flush();
    }
    IoResult case_finished(CompletedCase completed) override {
        board_.mark(completed.id, CaseBoard::Finished);
        if (buffer_.empty()) held_since_ = Clock::now();
        wire::append_finished(buffer_, completed);
        return buffer_.size() > (1u << 16) ? flush() : std::nullopt;
    }
    IoResult deliver() override {
        if (buffer_.empty() || (hold_back_ && Clock::now() < held_since_ + kHoldBack)) return std::nullopt;
        return flush();
    }
    std::optional<Clock::time_point> deliver_by() const override {
        if (buffer_.empty()) return std::nullopt;
        return hold_back_ ? held_since_ + kHoldBack : Clock::now();
    }
    IoResult done() {
        wire::append_done(buffer_);
        return flush();
    }

private:
    void hold(void (*append)(std::string&, std::uint64_t), std::uint64_t id) {
        if (buffer_.empty()) held_since_ = Clock::now();
        append(buffer_, id);
    }
    IoResult flush() {
        IoResult failed = write_all(fd_, buffer_);
        buffer_.clear();
        return failed;
    }

    int fd_;
    CaseBoard& board_;
    const bool hold_back_;
    std::string buffer_;
    Clock::time_point held_since_;
};

// Blocks the calling thread until the process ends.
[[noreturn]] void wait_for_the_end() noexcept {
    for (;;) ::pause();
}

bool claim_ending() noexcept { return !g_ending_claimed.exchange(true); }

void write_ending(std::string_view how, int signal, bool by_case) noexcept {
    wire::EndingView ending;
    ending.how = how;
    ending.signal = signal;
    if (CaseContext* context = by_case ? current_case() : nullptr) {
        ending.has_case = true;
        ending.case_id = context->id();
        ending.output = context->output_at_end();
    }
    wire::write_ending(g_ending_fd.load(), ending);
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
bool caused_here(const siginfo_t* info) noexcept {
    if (info->si_code > 0) return true;
    return info->si_code == SI_TKILL && info->si_pid == ::getpid();
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
    if (::getpid() == g_worker.load()) {
        if (!claim_ending()) wait_for_the_end();
        write_ending("signal", signal, caused_here(info));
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
    for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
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

CaseBoard::CaseBoard(std::size_t ids) : size_(std::max<std::size_t>(ids, 1)) {
    void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) states_ = static_cast<unsigned char*>(memory);
}

CaseBoard::~CaseBoard() {
    if (states_ != nullptr) ::munmap(states_, size_);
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

void run_worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                const ExecutionLimits& limits, WorkerPipes pipes) {
    g_worker = ::getpid();
    g_ending_fd = pipes.ending;
    become_worker_streams();
    set_process_ending_handler(&on_process_ending);

    WireEvents events(pipes.events, *pipes.board, workers > 1);
    IoResult failed;
    try {
        failed = execute(cases, options, workers, events, limits);
        if (!failed) failed = events.done();
    } catch (...) {
        // The runner itself failed here (a thread that could not be
        // started): the supervisor reports that and ends the run.
        const AbortInfo info = describe_abort(std::current_exception());
        if (claim_ending()) wire::write_ending(pipes.ending, {false, 0, info.is_text ? info.message : kNonTextMessage, -1, {}});
        exit_now(kExitFailure);
    }
    // A failed write means the supervisor is gone: nothing is left to do.
    exit_now(failed ? kExitFailure : 0);
}

}  // namespace caserunner
