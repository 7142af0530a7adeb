#include "runner/supervision/interruption.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <vector>

#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

using support::concat;

std::atomic<int> g_wake_fd{-1};
std::atomic<int> g_interruption{0};
std::atomic<std::uint64_t> g_ignored{0};  // bit signal - 1 for each one ignored

// The process groups of this run's workers (each leads its own): a signal
// sent from one of them comes from code under test. Written before the
// worker can run, read in the handler.
constexpr std::size_t kGroups = 4096;
std::atomic<pid_t> g_groups[kGroups];
std::atomic<std::size_t> g_group_count{0};

bool is_run_group(pid_t group) noexcept {
    const std::size_t count = std::min(g_group_count.load(std::memory_order_acquire), kGroups);
    for (std::size_t i = 0; i < count; ++i)
        if (g_groups[i].load(std::memory_order_relaxed) == group) return true;
    return false;
}

// Sent with kill or sigqueue by a process of a worker's group (a case, or a
// child it started); a process that has gone already is judged by its pid.
bool sent_by_the_run(const siginfo_t* info) noexcept {
    if ((info->si_code != SI_USER && info->si_code != SI_QUEUE) || info->si_pid <= 0) return false;
    if (info->si_pid == ::getpid()) return false;
    const pid_t group = ::getpgid(info->si_pid);
    return is_run_group(group > 0 ? group : info->si_pid);
}

// The signals a case may send its parent whose default would end it; the
// ones that stop the run from outside come first. SIGKILL and SIGSTOP cannot
// be caught; faults, SIGABRT and SIGPIPE keep their meaning here.
constexpr int kStops[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kOthers[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                           SIGIO,   SIGPWR,  SIGQUIT, SIGSTKFLT, SIGTSTP, SIGTTIN, SIGTTOU};

bool stops_the_run(int signal) noexcept {
    for (const int stop : kStops)
        if (stop == signal) return true;
    return false;
}

void wake() noexcept {
    const char byte = 1;
    if (const int fd = g_wake_fd.load(); fd >= 0) (void)!::write(fd, &byte, 1);
}

void on_supervisor_signal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    if (signal == SIGCHLD) {
        wake();
    } else if (sent_by_the_run(info)) {
        g_ignored.fetch_or(std::uint64_t{1} << ((signal - 1) & 63));
        wake();
    } else if (stops_the_run(signal)) {
        int expected = 0;
        g_interruption.compare_exchange_strong(expected, signal);
        wake();
    } else {
        // From outside: what it would have done without us.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        struct sigaction ours {};
        ::sigaction(signal, &fallback, &ours);
        ::raise(signal);
        // Still here (a stop, then a continue): watched again.
        ::sigaction(signal, &ours, nullptr);
    }
    errno = saved;
}

// Every signal the supervisor takes over: the fixed ones and the real-time
// ones the C library leaves to programs.
std::vector<int> watched_signals() {
    std::vector<int> signals(std::begin(kStops), std::end(kStops));
    signals.insert(signals.end(), std::begin(kOthers), std::end(kOthers));
    signals.push_back(SIGCHLD);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

const std::vector<int>& watched() {
    static const std::vector<int> signals = watched_signals();
    return signals;
}

// The handlers from before, by signal number.
struct sigaction g_previous[_NSIG];

}  // namespace

std::string signal_text(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return concat(abbreviation != nullptr ? concat("SIG", abbreviation) : std::string("signal"), " (",
                  std::to_string(signal), ")");
}

SupervisorSignals::SupervisorSignals() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_interruption = 0;
    g_ignored = 0;
    g_group_count = 0;
    g_wake_fd = wake_[1];
    struct sigaction action {};
    action.sa_sigaction = on_supervisor_signal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int signal : watched()) {
        ::sigaction(signal, nullptr, &g_previous[signal]);
        // A signal the run was started to ignore (nohup, a background job's
        // SIGINT) stays ignored.
        if (signal != SIGCHLD && g_previous[signal].sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    installed_ = true;
}

SupervisorSignals::~SupervisorSignals() {
    if (!installed_) return;
    for (const int signal : watched()) ::sigaction(signal, &g_previous[signal], nullptr);
    g_wake_fd = -1;
    g_group_count = 0;
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SupervisorSignals::drain() const noexcept {
    char bytes[64];
    while (installed_ && ::read(wake_[0], bytes, sizeof bytes) > 0) {
    }
}

int SupervisorSignals::interruption() const noexcept { return g_interruption.load(); }

std::vector<int> SupervisorSignals::take_ignored() const noexcept {
    std::vector<int> signals;
    const std::uint64_t came = g_ignored.exchange(0);
    for (int bit = 0; bit < 64; ++bit)
        if ((came & (std::uint64_t{1} << bit)) != 0) signals.push_back(bit + 1);
    return signals;
}

void SupervisorSignals::note_worker(pid_t worker) noexcept {
    const std::size_t slot = g_group_count.load(std::memory_order_relaxed);
    if (slot >= kGroups) return;
    g_groups[slot].store(worker, std::memory_order_relaxed);
    g_group_count.store(slot + 1, std::memory_order_release);
}

void SupervisorSignals::restore_in_child() const noexcept {
    if (!installed_) return;
    for (const int signal : watched()) ::sigaction(signal, &g_previous[signal], nullptr);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

}  // namespace caserunner
