#pragma once
// Running one case: on a thread of its own, named after it (or on the main
// thread when the system allows no more threads), working for the case's
// context, with its ending turned into an outcome and its result sent to
// the main thread as the thread ends.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runner/capture/case_context.hpp"
#include "runner/options/options.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/selection/selection.hpp"

namespace caserunner {

using Clock = std::chrono::steady_clock;

// Many case threads send, the main thread receives, in sending order.
class ResultChannel {
public:
    // Results sent and not yet received, in every channel of the process:
    // what a thread that ends the process waits for (run_loop_settled).
    static inline std::atomic<int> results_waiting{0};

    void send(CompletedCase completed) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(completed));
            results_waiting.fetch_add(1, std::memory_order_release);
        }
        ready_.notify_one();
    }
    CompletedCase receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        return pop();
    }
    std::optional<CompletedCase> receive_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
        return pop();
    }

private:
    CompletedCase pop() {
        CompletedCase front = std::move(queue_.front());
        queue_.pop_front();
        results_waiting.fetch_sub(1, std::memory_order_release);
        return front;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CompletedCase> queue_;
};

// Whether a case's thread ended by an abort after it had sent its result.
struct ThreadState {
    std::atomic<bool> ended_by_abort{false};
    // The thread that started it has its processors back (it was pinned to
    // one for the start).
    std::atomic<bool> starter_unpinned{false};
};

struct CaseThread {
    pthread_t handle;
    std::shared_ptr<ThreadState> state;
    char* stack = nullptr;  // the block its stack came from, handed on once it is joined
};

// What a case needs from its run. Case threads and execute share it, so a case
// that an early ending abandons keeps it alive for as long as it still runs.
struct RunShared {
    ResultChannel channel;
    bool capture = true;
    // A failure text the case returns is reported into its output.
    bool report_returned_failures = true;
    std::optional<CaseTimeSettings> time_settings;
    // Each case gets a directory of its own under the run's.
    bool case_directories = false;
    // One case at a time in this process: TEST_TMPDIR and TMPDIR follow it,
    // and its thread starts on the processor of the thread that waits for it.
    bool one_at_a_time = false;
    // Every case's directory: the worker's own, for its whole life.
    std::string worker_directory;
};



// A case that has started: its thread, when it got one (an ignored case and
// one run on the main thread have none: their result is sent already), and
// its context, which holds what it has written so far.
struct StartedCase {
    std::optional<CaseThread> thread;
    std::shared_ptr<CaseContext> context;
    Clock::time_point start;
};

StartedCase start_case(const SelectedCase& selected, const RunnerOptions& options,
                       const std::shared_ptr<RunShared>& run);

// Waits for the thread of a case whose result has arrived (it is ending),
// unless it was joined already. A thread that ended by an abort after it
// reported success turns an Ok outcome into a failure.
void join_case(const CaseThread& thread, CaseOutcome& outcome, bool already_joined);

// What each case thread does first, before its case runs, with the signal
// stack its stack block holds (the worker process makes it the thread's
// alternate signal stack); nothing by default.
void set_case_thread_setup(void (*setup)(void* signal_stack, std::size_t size)) noexcept;

}  // namespace caserunner
