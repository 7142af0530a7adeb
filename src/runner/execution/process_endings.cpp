#include "runner/execution/process_endings.hpp"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace caserunner {
namespace {

std::atomic<ProcessEndingHandler> g_handler{nullptr};
std::atomic<pid_t> g_process{0};

// The next _Exit in lookup order: the C library's, or a sanitizer's where it
// has one (ThreadSanitizer's _exit would flush C stdio under a lock an
// abandoned case may hold); none in a static link.
using ExitFunction = void (*)(int);
std::atomic<ExitFunction> g_next_exit{nullptr};

// The handler, when the calling process is the one it was installed in
// (a child process a case forks inherits it, and ends as it asks).
ProcessEndingHandler handler_here() noexcept {
    const ProcessEndingHandler handler = g_handler.load();
    return handler != nullptr && ::getpid() == g_process.load() ? handler : nullptr;
}

void notify(std::string_view function, int status) {
    if (const ProcessEndingHandler handler = handler_here()) handler(function, status);
}

void on_exit_handler(int status, void*) { notify("exit", status); }

void on_quick_exit_handler() { notify("quick_exit", -1); }

}  // namespace

void set_process_ending_handler(ProcessEndingHandler handler) noexcept {
    static const bool installed = [] {
        // Registered once the program's own start-up is over, so they run
        // before the destructors of its static objects, and can end the
        // process before those run under the feet of cases still running.
        on_exit(on_exit_handler, nullptr);
        at_quick_exit(on_quick_exit_handler);
        g_next_exit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "_Exit"));
        return true;
    }();
    (void)installed;
    g_process = ::getpid();
    g_handler = handler;
}

std::string ending_text(std::string_view function, int status) {
    std::string text(function);
    if (status >= 0) text += "(" + std::to_string(status) + ")";
    return text;
}

void exit_now(int status) noexcept {
    if (const ExitFunction next = g_next_exit.load()) next(status);
    for (;;) ::syscall(SYS_exit_group, status);
}

}  // namespace caserunner

// _exit and _Exit end the process without the exit handlers: they are taken
// over so that the handler hears of them too. They end the process as the C
// library's own do, with the system call.
extern "C" void _exit(int status) {
    caserunner::notify("_exit", status);
    caserunner::exit_now(status);
}

extern "C" void _Exit(int status) {
    caserunner::notify("_Exit", status);
    caserunner::exit_now(status);
}
