#include "runner/execution/leftover_timers.hpp"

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

std::atomic<bool> g_touched{false};
rlimit g_cpu_limit{RLIM_INFINITY, RLIM_INFINITY};
std::atomic<bool> g_cpu_limit_noted{false};

// The system calls themselves, as the C library makes them: no lookup of
// the library's own functions, which a sanitizer's start-up may call before
// anything can be looked up.
CASERUNNER_UNCHECKED int set_timer(int which, const itimerval* value, itimerval* old) noexcept {
    return static_cast<int>(::syscall(SYS_setitimer, which, value, old));
}

CASERUNNER_UNCHECKED int set_limit(pid_t pid, int resource, const rlimit* value, rlimit* old) noexcept {
    return static_cast<int>(::syscall(SYS_prlimit64, pid, resource, value, old));
}

CASERUNNER_UNCHECKED void touched_if_cpu(pid_t pid, int resource) noexcept {
    if (resource == RLIMIT_CPU && (pid == 0 || pid == ::getpid())) g_touched.store(true, std::memory_order_relaxed);
}

}  // namespace

void note_cpu_limit() noexcept {
    rlimit now{};
    if (set_limit(0, RLIMIT_CPU, nullptr, &now) == 0) g_cpu_limit = now;
    g_cpu_limit_noted.store(true, std::memory_order_release);
    g_touched.store(false, std::memory_order_relaxed);
}

void clear_leftover_timers() noexcept {
    if (!g_touched.exchange(false, std::memory_order_relaxed)) return;
    const itimerval off{};
    for (const int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) (void)set_timer(timer, &off, nullptr);
    if (g_cpu_limit_noted.load(std::memory_order_acquire)) (void)set_limit(0, RLIMIT_CPU, &g_cpu_limit, nullptr);
}

}  // namespace caserunner

// Each does what the C library's does, and takes note.
extern "C" CASERUNNER_UNCHECKED int setitimer(int which, const itimerval* value, itimerval* old) noexcept {
    caserunner::g_touched.store(true, std::memory_order_relaxed);
    return caserunner::set_timer(which, value, old);
}

extern "C" CASERUNNER_UNCHECKED unsigned alarm(unsigned seconds) noexcept {
    caserunner::g_touched.store(true, std::memory_order_relaxed);
    itimerval value{}, old{};
    value.it_value.tv_sec = static_cast<time_t>(seconds);
    if (caserunner::set_timer(ITIMER_REAL, &value, &old) < 0) return 0;
    // Whole seconds left, rounded to the nearest, and never 0 for a pending alarm.
    unsigned left = static_cast<unsigned>(old.it_value.tv_sec);
    if (old.it_value.tv_usec >= 500000 || (left == 0 && old.it_value.tv_usec > 0)) ++left;
    return left;
}

extern "C" CASERUNNER_UNCHECKED useconds_t ualarm(useconds_t value, useconds_t interval) noexcept {
    caserunner::g_touched.store(true, std::memory_order_relaxed);
    itimerval timer{}, old{};
    timer.it_value = {static_cast<time_t>(value / 1000000), static_cast<suseconds_t>(value % 1000000)};
    timer.it_interval = {static_cast<time_t>(interval / 1000000), static_cast<suseconds_t>(interval % 1000000)};
    if (caserunner::set_timer(ITIMER_REAL, &timer, &old) < 0) return static_cast<useconds_t>(-1);
    return static_cast<useconds_t>(old.it_value.tv_sec * 1000000 + old.it_value.tv_usec);
}

extern "C" CASERUNNER_UNCHECKED int setrlimit(__rlimit_resource_t resource, const rlimit* value) noexcept {
    caserunner::touched_if_cpu(0, static_cast<int>(resource));
    return caserunner::set_limit(0, static_cast<int>(resource), value, nullptr);
}

extern "C" CASERUNNER_UNCHECKED int setrlimit64(__rlimit_resource_t resource, const rlimit64* value) noexcept {
    caserunner::touched_if_cpu(0, static_cast<int>(resource));
    return caserunner::set_limit(0, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value), nullptr);
}

extern "C" CASERUNNER_UNCHECKED int prlimit(pid_t pid, enum __rlimit_resource resource, const rlimit* value, rlimit* old) noexcept {
    if (value != nullptr) caserunner::touched_if_cpu(pid, static_cast<int>(resource));
    return caserunner::set_limit(pid, static_cast<int>(resource), value, old);
}

extern "C" CASERUNNER_UNCHECKED int prlimit64(pid_t pid, enum __rlimit_resource resource, const rlimit64* value, rlimit64* old) noexcept {
    if (value != nullptr) caserunner::touched_if_cpu(pid, static_cast<int>(resource));
    return caserunner::set_limit(pid, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value),
                                 reinterpret_cast<rlimit*>(old));
}
