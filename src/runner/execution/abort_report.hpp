#pragma once
// What the runner writes when a thread aborts: the thread's name and id, the
// abort site and the message, and once per process a hint about backtraces.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "caserunner/support/source_location.hpp"

namespace caserunner {

// Names for abort reports: "main" for the main thread, the case name for a
// case thread; other threads are "<unnamed>". The text must outlive the
// thread (a case's name does).
void set_thread_name(std::string_view name) noexcept;
std::string_view thread_name() noexcept;

struct AbortInfo {
    bool is_text = true;
    std::string message;                        // the text, for a text abort
    std::string type_name;                      // the payload's type, for a non-text abort
    std::optional<support::SourceLocation> where;  // known for aborts of the abort facility
    std::vector<void*> backtrace;               // when backtraces are captured
};

// Reads RUNNER_BACKTRACE once: set to anything but "0", aborts carry their
// call stack and reports show it instead of the hint.
void configure_backtraces();

// The line that tells how to see a backtrace, written with the first abort
// report of a run.
inline constexpr std::string_view kBacktraceHint =
    "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n";

// From now on the backtrace hint is written once across this process and
// the processes it forks (the worker processes of a run).
void share_backtrace_hint();
// If `writer` wrote it, the next abort report writes it again (what
// `writer` wrote was lost with it: a worker that died before its case was
// reported).
void reset_backtrace_hint(pid_t writer);

// Classifies the exception of an abort: the facility's own, any other
// std::exception (text), or any other value (non-text).
AbortInfo describe_abort(std::exception_ptr abort);

// Message shown for an abort that carries no text.
inline constexpr std::string_view kNonTextMessage = "the abort carried a value that is not text";

// The report, beginning with a line break. `fallback_location` stands in for
// the site of an abort that did not say where it came from.
std::string abort_report(const AbortInfo& info, std::string_view fallback_location);

}  // namespace caserunner
