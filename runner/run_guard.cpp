#include "runner/run_guard.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "runner/core.hpp"

namespace runner {
namespace {

std::atomic<RunGuard*> g_run{nullptr};
// The process the run is under way in: a child process a case forks
// inherits the handlers, and ends as it asks.
std::atomic<pid_t> g_run_process{0};
// Once a run has failed, no ending of the process may read as success.
std::atomic<bool> g_failed{false};

void on_exit_handler(int status, void*) {
    RunGuard::process_ending("exit(" + std::to_string(status) + ")");
}

void on_quick_exit_handler() { RunGuard::process_ending("quick_exit"); }

void install_handlers() {
    static const bool installed = [] {
        // Registered once the program's own start-up is over, so they run
        // before the destructors of its static objects and end the process
        // before those could run under the feet of cases still running.
        on_exit(on_exit_handler, nullptr);
        at_quick_exit(on_quick_exit_handler);
        return true;
    }();
    (void)installed;
}

}  // namespace

RunGuard::RunGuard(std::mutex& report_lock, Finish finish) : lock_(report_lock), finish_(std::move(finish)) {
    install_handlers();
    g_run_process = ::getpid();
    g_run = this;
}

RunGuard::~RunGuard() { g_run = nullptr; }

void RunGuard::decided(bool success) noexcept {
    verdict_ = success ? Verdict::Succeeded : Verdict::Failed;
    if (!success) g_failed = true;
}

void RunGuard::process_ending(std::string_view how) {
    if (::getpid() != g_run_process.load()) return;
    if (g_failed) std::_Exit(kExitFailure);
    RunGuard* const run = g_run.load();
    if (run == nullptr) return;
    // Waits for the report piece being written; never released, since the
    // process ends here unless the run has already succeeded.
    run->lock_.lock();
    switch (run->verdict_) {
        case Verdict::Succeeded: run->lock_.unlock(); return;
        case Verdict::Failed: std::_Exit(kExitFailure);
        case Verdict::Open: break;
    }
    run->finish_(current_case(), how);
    std::_Exit(kExitFailure);
}

}  // namespace runner
