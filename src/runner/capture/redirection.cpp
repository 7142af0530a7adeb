// The classic way to read what code prints: dup2 a file over descriptor 1
// or 2, call the code, restore the descriptor, read the file. Capture routes
// the standard streams past the descriptors, so it takes over dup2 and dup3
// to learn when code under test points descriptor 1 or 2 somewhere else;
// until it points them back, what goes to that stream goes to the
// descriptor, as it would without capture.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "runner/capture/case_context.hpp"

namespace caserunner {
namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return {info.st_dev, info.st_ino};
}

// For descriptors 1 and 2: what they referred to before code under test
// pointed them elsewhere, and whether it has.
std::atomic<bool> g_redirected[3] = {false, false, false};
Identity g_before[3];
std::atomic<bool> g_busy{false};

using Dup3 = int (*)(int, int, int);
using Dup2 = int (*)(int, int);

int next_dup3(int old_fd, int new_fd, int flags) noexcept {
    static const Dup3 next = reinterpret_cast<Dup3>(::dlsym(RTLD_NEXT, "dup3"));
    if (next != nullptr) return next(old_fd, new_fd, flags);
    return static_cast<int>(::syscall(SYS_dup3, old_fd, new_fd, flags));
}

int next_dup2(int old_fd, int new_fd) noexcept {
    static const Dup2 next = reinterpret_cast<Dup2>(::dlsym(RTLD_NEXT, "dup2"));
    if (next != nullptr) return next(old_fd, new_fd);
    if (old_fd == new_fd) return ::fcntl(old_fd, F_GETFD) < 0 ? -1 : new_fd;
    return static_cast<int>(::syscall(SYS_dup3, old_fd, new_fd, 0));
}

// Only code that works for a case redirects: the runner's own
// descriptor moves happen on threads that work for none.
template <class Move>
int watched_move(int new_fd, Move move) noexcept {
    if ((new_fd != STDOUT_FILENO && new_fd != STDERR_FILENO) || current_case() == nullptr) return move();
    while (g_busy.exchange(true, std::memory_order_acquire)) {
    }
    if (!g_redirected[new_fd].load(std::memory_order_relaxed)) g_before[new_fd] = identity_of(new_fd);
    const int result = move();
    g_redirected[new_fd].store(identity_of(new_fd) != g_before[new_fd], std::memory_order_release);
    g_busy.store(false, std::memory_order_release);
    return result;
}

}  // namespace

bool standard_descriptor_redirected(int fd) noexcept {
    return (fd == STDOUT_FILENO || fd == STDERR_FILENO) && g_redirected[fd].load(std::memory_order_acquire);
}

}  // namespace caserunner

extern "C" int dup2(int old_fd, int new_fd) noexcept {
    return caserunner::watched_move(new_fd, [&] { return caserunner::next_dup2(old_fd, new_fd); });
}

extern "C" int dup3(int old_fd, int new_fd, int flags) noexcept {
    return caserunner::watched_move(new_fd, [&] { return caserunner::next_dup3(old_fd, new_fd, flags); });
}
