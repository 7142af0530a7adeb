#pragma once
// Which case a thread works for, and where its output goes. A running case
// shares its context with every thread it starts; the context knows the
// case (for reports about a case that ends the process or its thread) and,
// while capture is on, holds the case's output.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "caserunner/case.hpp"

namespace caserunner {

class CaseContext : public std::enable_shared_from_this<CaseContext> {
public:
    // `directories`: the case has a directory of its own, `made` already
    // (at `directory`), or made when first asked for.
    CaseContext(std::size_t id, const CaseDescriptor& descriptor, bool capture, bool directories = false,
                std::string directory = {}, bool made = false)
        : id_(id),
          descriptor_(descriptor),
          capture_(capture),
          directories_(directories),
          directory_(std::move(directory)),
          made_(made) {}

    std::size_t id() const noexcept { return id_; }
    const CaseDescriptor& descriptor() const noexcept { return descriptor_; }
    bool captures() const noexcept { return capture_; }
    // The case's own directory, made fresh the first time it is asked for
    // (empty when the case has none).
    const std::string& directory();
    // Whether it was made: it has to be settled when the case ends.
    bool directory_made() const;

    // Output of the case. Once the case's output has been taken, later
    // writes (a thread that outlived its case) belong to no case.
    void append(std::string_view bytes);
    std::string take_output();
    std::string output_so_far() const;
    // A front-end's record of the case (front_end::set_case_detail).
    void set_detail(std::string detail);
    std::string take_detail();
    // Whether the case's output has been taken: its result is on its way.
    bool finished() const;
    // For the last moments of a process, from a signal handler too: the
    // output so far, in place. The case's lock is taken for good if it can
    // be within a moment; otherwise (its holder is stuck, or is the caller)
    // the result is empty.
    std::string_view output_at_end() noexcept;

    // What the case's time limit does not charge it for: a phase run inside
    // the case that is not the case's own (a front-end's suite set-up).
    struct Uncharged {
        std::chrono::steady_clock::duration ended{};  // the phases that ended
        std::optional<std::chrono::steady_clock::time_point> since;  // when the one running began
        std::string phase;                                           // its name (empty: none runs)
    };
    void begin_uncharged(std::string phase);
    void end_uncharged();
    Uncharged uncharged() const;
    // Told of each change, for a process that watches this one's cases from
    // outside: the case, the nanoseconds of its ended phases, and when the
    // one running began (steady-clock nanoseconds; 0: none runs).
    using UnchargedListener = void (*)(std::size_t id, std::int64_t total, std::int64_t since) noexcept;
    static void set_uncharged_listener(UnchargedListener listener) noexcept;

private:
    const std::size_t id_;
    const CaseDescriptor descriptor_;
    const bool capture_;
    const bool directories_;
    mutable std::mutex mutex_;
    std::string directory_;  // under mutex_, as made_
    bool made_;
    std::string bytes_;
    std::string detail_;  // under mutex_
    bool taken_ = false;
    // Under mutex_, as the phases are rare.
    std::chrono::steady_clock::duration uncharged_{};
    std::optional<std::chrono::steady_clock::time_point> uncharged_since_;
    std::string uncharged_phase_;
};

// The case the calling thread works for, if any.
CaseContext* current_case() noexcept;

// Makes the calling thread work for `context` (nullptr: for no case) until
// it is set again. The caller keeps the context alive meanwhile.
void set_current_case(CaseContext* context) noexcept;

// Makes the calling thread, just started, work for `context` for the rest of
// its life, destructors of its thread_local objects included.
void adopt_case(std::shared_ptr<CaseContext> context);
// Called as an adopted thread's own code ends (returns, or unwinds out of
// pthread_exit), before its thread_local objects are destroyed.
void adopted_thread_ends() noexcept;

// While alive, the calling thread works for `context`; then for the one before.
class CaseScope {
public:
    explicit CaseScope(CaseContext* context) noexcept : previous_(current_case()) { set_current_case(context); }
    ~CaseScope() { set_current_case(previous_); }
    CaseScope(const CaseScope&) = delete;
    CaseScope& operator=(const CaseScope&) = delete;

private:
    CaseContext* previous_;
};

// Routes the standard streams (narrow and wide) and C stdio through the
// writing thread's case; once per process, before any case thread starts.
void install_stream_routing();
// While true (after a run has returned to the program, until the next),
// the routed streams write what no case owns to their own descriptors.
void set_between_runs(bool between) noexcept;

// Keeps std::ios_base::sync_with_stdio(false) from replacing the routed
// stream buffers of std::cout and its kin (stream_guards.cpp).
void keep_standard_streams_routed() noexcept;

// Whether `stream` is one of the routed standard streams.
bool is_routed_stream(const std::FILE* stream) noexcept;

// Writes bytes where the calling thread's output goes: its case's output
// while capture is on, else output that no case owns.
void route_output(std::string_view bytes);

// From now on (capture is installed), dup2 and dup3 of descriptor 1 or 2
// by a case are followed; before, they are the system's calls alone.
void watch_redirections() noexcept;

// When the calling thread's case has pointed descriptor `fd` (1 or 2)
// elsewhere with dup2 or dup3 (to read what it prints) and not yet back:
// writes `bytes` there and says so (redirection.cpp).
bool write_to_redirection(int fd, std::string_view bytes) noexcept;
// The case has ended: what it pointed elsewhere is no longer followed.
void end_redirections(const CaseContext* context) noexcept;
// What the calling thread's case writes to stream `fd` (1 or 2) goes to
// `target` from now on, as if it had pointed `fd` there, while descriptor
// `fd` itself, which cases beside it share, is left alone; until
// end_case_stream or the case's end. False when no case calls.
bool redirect_case_stream(int fd, int target) noexcept;
void end_case_stream(int fd) noexcept;

// From now on, new threads work for the case of the thread that starts them.
void inherit_case_in_new_threads() noexcept;
// False in a static link that left out the C library's __pthread_create:
// no thread, so no case, can start there.
bool threads_can_start() noexcept;

// When an abort cannot be caught (std::terminate), first writes the aborting
// thread's captured output to the report stream, then the abort report,
// then aborts.
void install_capture_safeguards();

// In a process forked from one that captures, where the routed streams
// write to standard output: this process captures again (a worker).
void capture_in_this_process() noexcept;

// In a worker process: an abort that cannot be caught adds its report to
// the case's output and aborts, and the worker reports the case from there.
void report_uncaught_aborts_into_cases() noexcept;

}  // namespace caserunner
