#include "runner/execution/leftover_timers.hpp"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace caserunner {
namespace {

std::atomic<bool> g_touched{false};
rlimit g_cpu_limit{RLIM_INFINITY, RLIM_INFINITY};
std::atomic<bool> g_cpu_limit_noted{false};

// The next definition in lookup order (the C library's, or a sanitizer's),
// looked up once; none in a static link, where the system call serves.
template <class Function>
Function next(std::atomic<Function>& cached, const char* name) noexcept {
    Function found = cached.load(std::memory_order_relaxed);
    if (found == nullptr) {
        found = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        cached.store(found, std::memory_order_relaxed);
    }
    return found;
}

using SetTimer = int (*)(int, const itimerval*, itimerval*);
using Alarm = unsigned (*)(unsigned);
using UAlarm = useconds_t (*)(useconds_t, useconds_t);
using SetLimit = int (*)(int, const rlimit*);
using PrLimit = int (*)(pid_t, int, const rlimit*, rlimit*);
std::atomic<SetTimer> g_setitimer{nullptr};
std::atomic<Alarm> g_alarm{nullptr};
std::atomic<UAlarm> g_ualarm{nullptr};
std::atomic<SetLimit> g_setrlimit{nullptr};
std::atomic<SetLimit> g_setrlimit64{nullptr};
std::atomic<PrLimit> g_prlimit{nullptr};
std::atomic<PrLimit> g_prlimit64{nullptr};

int set_timer(int which, const itimerval* value, itimerval* old) noexcept {
    if (const SetTimer forward = next(g_setitimer, "setitimer")) return forward(which, value, old);
    return static_cast<int>(::syscall(SYS_setitimer, which, value, old));
}

int set_limit(pid_t pid, int resource, const rlimit* value, rlimit* old) noexcept {
    return static_cast<int>(::syscall(SYS_prlimit64, pid, resource, value, old));
}

void touched_if_cpu(pid_t pid, int resource) noexcept {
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
extern "C" int setitimer(int which, const itimerval* value, itimerval* old) noexcept {
    caserunner::g_touched.store(true, std::memory_order_relaxed);
    return caserunner::set_timer(which, value, old);
}

extern "C" unsigned alarm(unsigned seconds) noexcept {
    caserunner::g_touched.store(true, std::memory_order_relaxed);
    if (const caserunner::Alarm forward = caserunner::next(caserunner::g_alarm, "alarm")) return forward(seconds);
    itimerval value{}, old{};
    value.it_value.tv_sec = static_cast<time_t>(seconds);
    if (caserunner::set_timer(ITIMER_REAL, &value, &old) < 0) return 0;
    // Whole seconds left, rounded up so that a pending alarm never reads 0.
    return static_cast<unsigned>(old.it_value.tv_sec + (old.it_value.tv_usec > 0 ? 1 : 0));
}

extern "C" useconds_t ualarm(useconds_t value, useconds_t interval) noexcept {
    caserunner::g_touched.store(true, std::memory_order_relaxed);
    if (const caserunner::UAlarm forward = caserunner::next(caserunner::g_ualarm, "ualarm"))
        return forward(value, interval);
    itimerval timer{}, old{};
    timer.it_value = {static_cast<time_t>(value / 1000000), static_cast<suseconds_t>(value % 1000000)};
    timer.it_interval = {static_cast<time_t>(interval / 1000000), static_cast<suseconds_t>(interval % 1000000)};
    if (caserunner::set_timer(ITIMER_REAL, &timer, &old) < 0) return static_cast<useconds_t>(-1);
    return static_cast<useconds_t>(old.it_value.tv_sec * 1000000 + old.it_value.tv_usec);
}

extern "C" int setrlimit(__rlimit_resource_t resource, const rlimit* value) noexcept {
    caserunner::touched_if_cpu(0, static_cast<int>(resource));
    if (const caserunner::SetLimit forward = caserunner::next(caserunner::g_setrlimit, "setrlimit"))
        return forward(static_cast<int>(resource), value);
    return caserunner::set_limit(0, static_cast<int>(resource), value, nullptr);
}

extern "C" int setrlimit64(__rlimit_resource_t resource, const rlimit64* value) noexcept {
    caserunner::touched_if_cpu(0, static_cast<int>(resource));
    if (const caserunner::SetLimit forward = caserunner::next(caserunner::g_setrlimit64, "setrlimit64"))
        return forward(static_cast<int>(resource), reinterpret_cast<const rlimit*>(value));
    return caserunner::set_limit(0, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value), nullptr);
}

extern "C" int prlimit(pid_t pid, enum __rlimit_resource resource, const rlimit* value, rlimit* old) noexcept {
    if (value != nullptr) caserunner::touched_if_cpu(pid, static_cast<int>(resource));
    if (const caserunner::PrLimit forward = caserunner::next(caserunner::g_prlimit, "prlimit"))
        return forward(pid, static_cast<int>(resource), value, old);
    return caserunner::set_limit(pid, static_cast<int>(resource), value, old);
}

extern "C" int prlimit64(pid_t pid, enum __rlimit_resource resource, const rlimit64* value, rlimit64* old) noexcept {
    if (value != nullptr) caserunner::touched_if_cpu(pid, static_cast<int>(resource));
    if (const caserunner::PrLimit forward = caserunner::next(caserunner::g_prlimit64, "prlimit64"))
        return forward(pid, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value),
                       reinterpret_cast<rlimit*>(old));
    return caserunner::set_limit(pid, static_cast<int>(resource), reinterpret_cast<const rlimit*>(value),
                                 reinterpret_cast<rlimit*>(old));
}
