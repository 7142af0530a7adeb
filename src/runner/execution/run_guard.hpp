#pragma once
// A case that ends the whole process (exit, quick_exit) while a run is under
// way must not end it with the status it chose: the run is reported as it
// stands, the case named as failed, and the process ends with status 101.
// The report is written under one lock, so the thread that ends the process
// never writes into the middle of a report piece of the main thread.

#include <functional>
#include <mutex>
#include <string_view>

#include "runner/capture/case_context.hpp"

namespace caserunner {

// The status a failed run ends with: the runner's 101, or what a front-end
// sets (GoogleTest's 1).
void set_failing_status(int status) noexcept;
int failing_status() noexcept;

class RunGuard {
public:
    // `finish` writes the rest of the report when the process is ending: the
    // ending case (nullptr for a thread that works for no case) and how the
    // process ends ("exit(0)", "quick_exit"). It runs under the report lock.
    using Finish = std::function<void(CaseContext* ending_case, std::string_view how)>;
    RunGuard(std::mutex& report_lock, Finish finish);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // The run's verdict is known (called under the report lock): a process
    // ending from now on ends with status 101 if the run failed, even after
    // this guard is gone, and as asked if it succeeded.
    void decided(bool success) noexcept;

    // What the handlers call, on the thread that ends the process.
    static void process_ending(std::string_view function, int status);

private:
    enum class Verdict { Open, Succeeded, Failed };
    std::mutex& lock_;
    Verdict verdict_ = Verdict::Open;
    Finish finish_;
};

}  // namespace caserunner
