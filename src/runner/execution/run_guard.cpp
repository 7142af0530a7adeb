#include "runner/execution/run_guard.hpp"

#include <atomic>

#include "caserunner/core.hpp"
#include "runner/execution/process_endings.hpp"

namespace caserunner {
namespace {

std::atomic<RunGuard*> g_run{nullptr};
// Once a run has failed, no ending of the process may read as success.
std::atomic<bool> g_failed{false};
std::atomic<int> g_failing_status{kExitFailure};

}  // namespace

void set_failing_status(int status) noexcept { g_failing_status = status; }
int failing_status() noexcept { return g_failing_status.load(); }

RunGuard::RunGuard(std::mutex& report_lock, Finish finish) : lock_(report_lock), finish_(std::move(finish)) {
    g_run = this;
    set_process_ending_handler(&RunGuard::process_ending);
}

RunGuard::~RunGuard() { g_run = nullptr; }

void RunGuard::decided(bool success) noexcept {
    verdict_ = success ? Verdict::Succeeded : Verdict::Failed;
    if (!success) g_failed = true;
}

void RunGuard::process_ending(std::string_view function, int status) {
    if (g_failed) exit_now(failing_status());
    RunGuard* const run = g_run.load();
    if (run == nullptr) return;
    // Waits for the report piece being written; never released, since the
    // process ends here unless the run has already succeeded.
    run->lock_.lock();
    switch (run->verdict_) {
        case Verdict::Succeeded: run->lock_.unlock(); return;
        case Verdict::Failed: exit_now(failing_status());
        case Verdict::Open: break;
    }
    run->finish_(current_case(), ending_text(function, status));
    exit_now(failing_status());
}

}  // namespace caserunner
