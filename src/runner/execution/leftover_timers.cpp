#include "runner/execution/leftover_timers.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

// What a sanitizer's start-up may call before the sanitizer can run any
// checked code: these functions are left unchecked.
#define CASERUNNER_UNCHECKED __attribute__((no_sanitize("address", "thread", "undefined")))

namespace caserunner {
namespace {

// What a case can leave behind, each with the signal it ends in.
// The other resource limits end in no signal of their own (RLIMIT_FSIZE's
// SIGXFSZ strikes the writer), but a lowered one fails every later case.
enum Leftover : int { RealTimer, VirtualTimer, ProfilingTimer, CpuLimit, OtherLimits, kLeftovers };
constexpr int kSignalOf[kLeftovers] = {SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, 0};

constexpr long long kUntouched = -2;  // -1: set outside any case
std::atomic<long long> g_owner[kLeftovers] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
std::atomic<CaseOfCaller> g_case_of_caller{nullptr};
// Every limit as the run found it, and which of them cases have set since.
constexpr int kLimits = RLIM_NLIMITS;
rlimit g_limits[kLimits];
std::atomic<unsigned> g_limits_touched{0};
std::atomic<bool> g_limits_lowered{false};  // one could not be put back

// Takes note of a call; the case is asked for only once a run has armed
// the lookup, never during a sanitizer's start-up.
CASERUNNER_UNCHECKED void touched(int leftover) noexcept {
    // An unknown timer arrives as -1 from timer_leftover(); nothing is noted, and the system call
    // is left to reject it.
    if (leftover < 0 || leftover >= kLeftovers) return;
    const CaseOfCaller lookup = g_case_of_caller.load(std::memory_order_acquire);
    g_owner[leftover].store(lookup != nullptr ? lookup() : -1, std::memory_order_relaxed);
}

CASERUNNER_UNCHECKED int timer_leftover(int which) noexcept {
    switch (which) {
        case ITIMER_REAL: return RealTimer;
        case ITIMER_VIRTUAL: return VirtualTimer;
        case ITIMER_PROF: return ProfilingTimer;
        default: return -1;
    }
}

// The system calls themselves, as the C library makes them: no lookup of
// the library's own functions, which a sanitizer's start-up may call before
// anything can be looked up.
CASERUNNER_UNCHECKED int set_timer(int which, const itimerval* value, itimerval* old) noexcept {
    return static_cast<int>(::syscall(SYS_setitimer, which, value, old));
}

// One call both reads and writes: a null `value` leaves the limit as it is, and pid 0 means this
// process. The kernel takes 64-bit limits here, so rlimit must have the layout of rlimit64.
CASERUNNER_UNCHECKED int set_limit(pid_t pid, int resource, const rlimit* value, rlimit* old) noexcept {
    return static_cast<int>(::syscall(SYS_prlimit64, pid, resource, value, old));
}

// Set once a run notes the limits: before that (a sanitizer's start-up
// sets limits of its own before it can run checked code) nothing is noted.
// A plain flag read with the builtin, which nothing instruments.
bool g_armed = false;

CASERUNNER_UNCHECKED void touched_limit(pid_t pid, int resource) noexcept {
    if (!__atomic_load_n(&g_armed, __ATOMIC_ACQUIRE)) return;
    if (pid != 0 && pid != ::getpid()) return;
    if (resource == RLIMIT_CPU) {
        touched(CpuLimit);
    } else if (resource >= 0 && resource < kLimits) {
        g_limits_touched.fetch_or(1u << resource, std::memory_order_relaxed);
        touched(OtherLimits);
    }
}

}  // namespace

void note_cpu_limit(CaseOfCaller case_of_caller) noexcept {
    for (int resource = 0; resource < kLimits; ++resource)
        if (set_limit(0, resource, nullptr, &g_limits[resource]) != 0) g_limits[resource] = {RLIM_INFINITY, RLIM_INFINITY};
    g_limits_touched.store(0, std::memory_order_relaxed);
    __atomic_store_n(&g_armed, true, __ATOMIC_RELEASE);
    for (auto& owner : g_owner) owner.store(kUntouched, std::memory_order_relaxed);
    g_case_of_caller.store(case_of_caller, std::memory_order_release);
}

bool limits_left_lowered() noexcept { return g_limits_lowered.load(std::memory_order_relaxed); }

bool is_leftover_signal(int signal) noexcept {
    for (const int leftover_signal : kSignalOf)
        if (leftover_signal != 0 && leftover_signal == signal) return true;
    return false;
}

long long leftover_owner(int signal) noexcept {
    for (int leftover = 0; leftover < kLeftovers; ++leftover) {
        if (kSignalOf[leftover] == 0 || kSignalOf[leftover] != signal) continue;
        const long long owner = g_owner[leftover].load(std::memory_order_relaxed);
        return owner >= 0 ? owner : -1;
    }
    return -1;
}

void clear_leftover_timers(long long finished, bool idle) noexcept {
    for (int leftover = 0; leftover < kLeftovers; ++leftover) {
        const long long owner = g_owner[leftover].load(std::memory_order_relaxed);
        if (owner == kUntouched || (!idle && owner != finished)) continue;
        if (leftover == CpuLimit || leftover == OtherLimits) {
            if (!__atomic_load_n(&g_armed, __ATOMIC_ACQUIRE)) continue;
            // A hard limit lowered without the privilege to raise it again
            // stays lowered: the process is no longer fit to run cases, and
            // what the limit does meanwhile is still laid at its owner.
            bool restored = true;
            if (leftover == CpuLimit) {
                restored = set_limit(0, RLIMIT_CPU, &g_limits[RLIMIT_CPU], nullptr) == 0;
            } else {
                const unsigned set = g_limits_touched.exchange(0, std::memory_order_relaxed);
                for (int resource = 0; resource < kLimits; ++resource)
                    if ((set & (1u << resource)) != 0 && set_limit(0, resource, &g_limits[resource], nullptr) != 0)
                        restored = false;
            }
            if (restored) g_owner[leftover].store(kUntouched, std::memory_order_relaxed);
            else g_limits_lowered = true;
            continue;
        }
        g_owner[leftover].store(kUntouched, std::memory_order_relaxed);
        static constexpr int kTimer[] = {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF};
        const itimerval off{};
        (void)set_timer(kTimer[leftover], &off, nullptr);
    }
}

}  // namespace caserunner

// Each does what the C library's does, and takes note.
extern "C" CASERUNNER_UNCHECKED int setitimer(int which, const itimerval* value, itimerval* old) noexcept {
    // Noted before the system call, so that a signal arriving at once already finds its owner.
    caserunner::touched(caserunner::timer_leftover(which));
    return caserunner::set_timer(which, value, old);
}

extern "C" CASERUNNER_UNCHECKED unsigned alarm(unsigned seconds) noexcept {
    caserunner::touched(caserunner::RealTimer);
    itimerval value{}, old{};
    // The interval stays zero, so the alarm fires once; 0 seconds cancels a pending one.
    value.it_value.tv_sec = static_cast<time_t>(seconds);
    if (caserunner::set_timer(ITIMER_REAL, &value, &old) < 0) return 0;
    // Whole seconds left, rounded to the nearest, and never 0 for a pending alarm.
    unsigned left = static_cast<unsigned>(old.it_value.tv_sec);
    // With 2.5 s left this gives 3, with 2.3 s it gives 2, and with 0.2 s it gives 1, since 0
    // would mean that no alarm was pending.
    if (old.it_value.tv_usec >= 500000 || (left == 0 && old.it_value.tv_usec > 0)) ++left;
    return left;
}

extern "C" CASERUNNER_UNCHECKED useconds_t ualarm(useconds_t value, useconds_t interval) noexcept {
    caserunner::touched(caserunner::RealTimer);
    itimerval timer{}, old{};
    // Split because the kernel refuses a microsecond part of 1000000 or more: 2500000 becomes 2 s
    // and 500000 us.
    timer.it_value = {static_cast<time_t>(value / 1000000), static_cast<suseconds_t>(value % 1000000)};
    timer.it_interval = {static_cast<time_t>(interval / 1000000), static_cast<suseconds_t>(interval % 1000000)};
    if (caserunner::set_timer(ITIMER_REAL, &timer, &old) < 0) return static_cast<useconds_t>(-1);
    return static_cast<useconds_t>(old.it_value.tv_sec * 1000000 + old.it_value.tv_usec);
}

extern "C" CASERUNNER_UNCHECKED int setrlimit(__rlimit_resource_t resource, const rlimit* value) noexcept {
    caserunner::touched_limit(0, static_cast<int>(resource));
    return caserunner::set_limit(0, static_cast<int>(resource), value, nullptr);
}

extern "C" CASERUNNER_UNCHECKED int setrlimit64(__rlimit_resource_t resource, const rlimit64* value) noexcept {
    caserunner::touched_limit(0, static_cast<int>(resource));
    return caserunner::set_limit(0, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value), nullptr);
}

extern "C" CASERUNNER_UNCHECKED int prlimit(pid_t pid, enum __rlimit_resource resource, const rlimit* value,
                                            rlimit* old) noexcept {
    if (value != nullptr) caserunner::touched_limit(pid, static_cast<int>(resource));
    return caserunner::set_limit(pid, static_cast<int>(resource), value, old);
}

extern "C" CASERUNNER_UNCHECKED int prlimit64(pid_t pid, enum __rlimit_resource resource, const rlimit64* value,
                                              rlimit64* old) noexcept {
    if (value != nullptr) caserunner::touched_limit(pid, static_cast<int>(resource));
    return caserunner::set_limit(pid, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value),
                                 reinterpret_cast<rlimit*>(old));
}
