#include "runner/worker.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "runner/abort_report.hpp"
#include "runner/case_context.hpp"
#include "runner/case_thread.hpp"
#include "runner/core.hpp"
#include "runner/process_endings.hpp"
#include "runner/standard_streams.hpp"
#include "runner/wire.hpp"
#include "support/abort.hpp"

namespace runner {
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

// Each event goes into one buffer, written whenever the run is about to wait
// for its cases: at one worker, a case's result and the next case's start
// travel together.
class WireEvents final : public ExecutionEvents {
public:
    explicit WireEvents(int fd) : fd_(fd) {}

    IoResult case_started(const SelectedCase& selected) override {
        wire::append_started(buffer_, selected.id);
        return std::nullopt;
    }
    IoResult case_running_long(const SelectedCase& selected) override {
        wire::append_running_long(buffer_, selected.id);
        return flush();
    }
    IoResult case_finished(CompletedCase completed) override {
        wire::append_finished(buffer_, completed);
        return buffer_.size() > (1u << 16) ? flush() : std::nullopt;
    }
    IoResult waiting() override { return flush(); }
    IoResult done() {
        wire::append_done(buffer_);
        return flush();
    }

private:
    IoResult flush() {
        IoResult failed = write_all(fd_, buffer_);
        buffer_.clear();
        return failed;
    }

    int fd_;
    std::string buffer_;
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
// thread's stack is still reported.
struct SignalStack {
    static constexpr std::size_t kSize = 64 * 1024;
    std::unique_ptr<char[]> memory;
    ~SignalStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

void give_thread_a_signal_stack() {
    thread_local SignalStack stack;
    stack.memory = std::make_unique<char[]>(SignalStack::kSize);
    stack_t alternate{};
    alternate.ss_sp = stack.memory.get();
    alternate.ss_size = SignalStack::kSize;
    ::sigaltstack(&alternate, nullptr);
}

}  // namespace

bool in_worker_process() noexcept { return g_worker.load() == ::getpid(); }

void run_worker(std::span<const SelectedCase> cases, const RunnerOptions& options, std::size_t workers,
                const ExecutionLimits& limits, WorkerPipes pipes) {
    g_worker = ::getpid();
    g_ending_fd = pipes.ending;
    become_worker_streams();
    install_capture_safeguards();
    report_uncaught_aborts_into_cases();
    inherit_case_in_new_threads();
    install_signal_handlers();
    give_thread_a_signal_stack();
    set_case_thread_setup(&give_thread_a_signal_stack);
    set_process_ending_handler(&on_process_ending);

    WireEvents events(pipes.events);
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

}  // namespace runner
