// The classic way to read what code prints: dup2 a file over descriptor 1
// or 2, call the code, restore the descriptor, read the file. Capture routes
// the standard streams past the descriptors, so it takes over dup2 and dup3
// to learn when a case points descriptor 1 or 2 somewhere else: until it
// points it back, what that case's threads write to the matching stream
// goes where the case pointed it, as it would without capture. Each case
// keeps a descriptor of its own for that, so cases on threads beside it,
// which share descriptor 1 and 2, neither see its text nor lose their own.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "runner/capture/case_context.hpp"
#include "runner/output/io.hpp"

namespace caserunner {
namespace {

// A case that has pointed descriptor 1 or 2 elsewhere: what the descriptor
// referred to before, and a copy of where it points now.
struct Redirection {
    const CaseContext* context;
    int fd;
    DescriptorIdentity before;
    int target;
};

std::mutex g_mutex;
std::vector<Redirection> g_redirections;  // under g_mutex
std::atomic<std::size_t> g_count{0};      // its size, read without the lock

// What a sanitizer's start-up may call before the sanitizer can run any
// checked code (or before the C library can look up a symbol): the system
// call itself, unchecked, until capture is installed.
#define CASERUNNER_UNCHECKED __attribute__((no_sanitize("address", "thread", "undefined")))

std::atomic<bool> g_watching{false};

CASERUNNER_UNCHECKED int raw_dup2(int old_fd, int new_fd) noexcept {
    if (old_fd == new_fd) return static_cast<int>(::syscall(SYS_fcntl, old_fd, F_GETFD)) < 0 ? -1 : new_fd;
    return static_cast<int>(::syscall(SYS_dup3, old_fd, new_fd, 0));
}

CASERUNNER_UNCHECKED int raw_dup3(int old_fd, int new_fd, int flags) noexcept {
    return static_cast<int>(::syscall(SYS_dup3, old_fd, new_fd, flags));
}

using Dup3 = int (*)(int, int, int);
using Dup2 = int (*)(int, int);

// The next in lookup order once the program runs: the C library's, or a
// sanitizer's, which tracks descriptors.
int next_dup3(int old_fd, int new_fd, int flags) noexcept {
    static const Dup3 next = reinterpret_cast<Dup3>(::dlsym(RTLD_NEXT, "dup3"));
    return next != nullptr ? next(old_fd, new_fd, flags) : raw_dup3(old_fd, new_fd, flags);
}

int next_dup2(int old_fd, int new_fd) noexcept {
    static const Dup2 next = reinterpret_cast<Dup2>(::dlsym(RTLD_NEXT, "dup2"));
    return next != nullptr ? next(old_fd, new_fd) : raw_dup2(old_fd, new_fd);
}

Redirection* find(const CaseContext* context, int fd) {
    for (Redirection& r : g_redirections)
        if (r.context == context && r.fd == fd) return &r;
    return nullptr;
}

void drop(const Redirection* gone) {
    ::close(gone->target);
    g_redirections.erase(g_redirections.begin() + (gone - g_redirections.data()));
    g_count.store(g_redirections.size(), std::memory_order_release);
}

// Only code that works for a case redirects: the runner's own descriptor
// moves happen on threads that work for none.
template <class Move>
int watched_move(int new_fd, Move move) noexcept {
    const CaseContext* const context = current_case();
    if ((new_fd != STDOUT_FILENO && new_fd != STDERR_FILENO) || context == nullptr) return move();
    // A fork while another thread holds the lock (a death test's child, a
    // case's helper) must not leave the child with it held.
    static const bool fork_safe = [] {
        return ::pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); }, [] { g_mutex.unlock(); }) == 0;
    }();
    (void)fork_safe;
    try {
        const std::lock_guard lock(g_mutex);
        const DescriptorIdentity before = identity_of(new_fd);
        const int result = move();
        if (result < 0) return result;
        const DescriptorIdentity now = identity_of(new_fd);
        if (Redirection* known = find(context, new_fd)) {
            if (now == known->before) {
                drop(known);
                return result;
            }
            ::close(known->target);
            known->target = ::fcntl(new_fd, F_DUPFD_CLOEXEC, 3);
            if (known->target < 0) drop(known);
        } else if (now != before) {
            const int target = ::fcntl(new_fd, F_DUPFD_CLOEXEC, 3);
            if (target >= 0) {
                g_redirections.push_back({context, new_fd, before, target});
                g_count.store(g_redirections.size(), std::memory_order_release);
            }
        }
        return result;
    } catch (...) {
        return move();
    }
}

}  // namespace

void watch_redirections() noexcept { g_watching.store(true, std::memory_order_release); }

bool write_to_redirection(int fd, std::string_view bytes) noexcept {
    if (g_count.load(std::memory_order_acquire) == 0) return false;
    const CaseContext* const context = current_case();
    if (context == nullptr) return false;
    // Written through a copy of its own, outside the lock: a write that
    // blocks (a pipe nobody reads yet) holds up no other case's output.
    int target = -1;
    {
        const std::lock_guard lock(g_mutex);
        const Redirection* redirection = find(context, fd);
        if (redirection == nullptr) return false;
        target = ::fcntl(redirection->target, F_DUPFD_CLOEXEC, 3);
    }
    if (target < 0) return false;
    (void)write_all(target, bytes);
    ::close(target);
    return true;
}

bool redirect_case_stream(int fd, int target) noexcept {
    const CaseContext* const context = current_case();
    if ((fd != STDOUT_FILENO && fd != STDERR_FILENO) || context == nullptr) return false;
    try {
        const std::lock_guard lock(g_mutex);
        if (Redirection* known = find(context, fd)) drop(known);
        const int copy = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return false;
        g_redirections.push_back({context, fd, identity_of(fd), copy});
        g_count.store(g_redirections.size(), std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

void end_case_stream(int fd) noexcept {
    const CaseContext* const context = current_case();
    if (context == nullptr || g_count.load(std::memory_order_acquire) == 0) return;
    const std::lock_guard lock(g_mutex);
    if (const Redirection* redirection = find(context, fd)) drop(redirection);
}

void end_redirections(const CaseContext* context) noexcept {
    if (g_count.load(std::memory_order_acquire) == 0) return;
    const std::lock_guard lock(g_mutex);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (const Redirection* redirection = find(context, fd)) drop(redirection);
}

}  // namespace caserunner

extern "C" CASERUNNER_UNCHECKED int dup2(int old_fd, int new_fd) noexcept {
    if (!caserunner::g_watching.load(std::memory_order_acquire)) return caserunner::raw_dup2(old_fd, new_fd);
    return caserunner::watched_move(new_fd, [&] { return caserunner::next_dup2(old_fd, new_fd); });
}

extern "C" CASERUNNER_UNCHECKED int dup3(int old_fd, int new_fd, int flags) noexcept {
    if (!caserunner::g_watching.load(std::memory_order_acquire)) return caserunner::raw_dup3(old_fd, new_fd, flags);
    return caserunner::watched_move(new_fd, [&] { return caserunner::next_dup3(old_fd, new_fd, flags); });
}
