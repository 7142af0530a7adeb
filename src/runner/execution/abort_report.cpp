/*
 * Turns a caught exception into the text of an abort report in two steps: describe_abort sorts the
 * exception into an AbortInfo, and abort_report formats that with the calling thread's name and
 * id. The report is returned, not written, so the caller picks where it goes. Whether it carries
 * the backtrace hint depends on one atomic process id, which share_backtrace_hint must move to
 * shared memory before any worker is forked.
 */
#include "runner/execution/abort_report.hpp"

#include <cxxabi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/mman.h>

#include <atomic>
#include <new>

#include "runner/options/options.hpp"
#include "caserunner/support/abort.hpp"

namespace caserunner {
namespace {

// Trivially destructible, so reports made while the thread's thread_local
// objects are destroyed still name it.
constinit thread_local std::string_view t_thread_name = "<unnamed>";
// Stays in use when the shared mapping fails; each forked process then has its own copy and may
// write the hint itself.
std::atomic<pid_t> g_hint_written_here{0};
// The process that has written the backtrace hint in this run (0: none
// has): in memory the worker processes share once share_backtrace_hint has
// run.
std::atomic<std::atomic<pid_t>*> g_hint_written{&g_hint_written_here};

std::string location_text(const support::SourceLocation& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

}  // namespace

void set_thread_name(std::string_view name) noexcept { t_thread_name = name; }

std::string_view thread_name() noexcept { return t_thread_name; }

// Rethrows so that the handlers can sort by dynamic type. `abort` must hold an exception:
// rethrowing a null pointer is undefined.
AbortInfo describe_abort(std::exception_ptr abort) {
    AbortInfo info;
    try {
        std::rethrow_exception(abort);
    } catch (const support::Abort& text) {
        info.message = text.message();
        info.where = text.where();
        info.backtrace = text.backtrace();
    } catch (const support::ValueAbort& value) {
        info.is_text = false;
        info.type_name = value.type_name();
        info.where = value.where();
        info.backtrace = value.backtrace();
    } catch (const std::exception& error) {
        // No site or stack is known here, so the report falls back to its caller's location.
        info.message = error.what();
    } catch (...) {
        info.is_text = false;
        // Null for an exception that is not a C++ one.
        const std::type_info* type = abi::__cxa_current_exception_type();
        info.type_name = type != nullptr ? support::readable_type_name(*type) : "unknown";
    }
    return info;
}

std::string abort_report(const AbortInfo& info, std::string_view fallback_location) {
    std::string out = "\nthread '";
    out += t_thread_name;
    out += "' (";
    // The kernel's id of the calling thread, so the report has to be made on the thread that
    // aborted.
    out += std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    out += ") panicked at ";
    out += info.where ? location_text(*info.where) : std::string(fallback_location);
    out += ":\n";
    out += info.is_text ? std::string_view(info.message) : kNonTextMessage;
    out += '\n';
    if (support::capturing_backtraces()) {
        out += "stack backtrace:\n";
        // The runner's own frames below the case body are cut.
        static constexpr std::string_view kRunnerFrames[] = {"caserunner::run_case_entry<",
                                                             "caserunner::(anonymous namespace)::run_case("};
        out += info.backtrace.empty() ? "   (not known for this abort)\n"
                                      : support::describe_backtrace(info.backtrace, kRunnerFrames);
    } else if (pid_t none = 0; g_hint_written.load()->compare_exchange_strong(none, ::getpid())) {
        // Only the caller that swaps 0 for its process id gets here: after process 4711 has done
        // so, later reports find 4711 and leave the hint out.
        out += kBacktraceHint;
    }
    return out;
}

void share_backtrace_hint() {
    static_assert(std::atomic<pid_t>::is_always_lock_free, "shared between processes");
    void* memory = ::mmap(nullptr, sizeof(std::atomic<pid_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // Carries the old value over, so a hint already written still counts.
    g_hint_written = new (memory) std::atomic<pid_t>(g_hint_written.load()->load());
}

void reset_backtrace_hint(pid_t writer) {
    pid_t expected = writer;
    // Does nothing unless `writer` is the stored id: with 4711 stored, a reset for 4712 changes
    // nothing.
    g_hint_written.load()->compare_exchange_strong(expected, 0);
}

void configure_backtraces() {
    const std::optional<std::string> setting = process_environment("RUNNER_BACKTRACE");
    support::capture_backtraces(setting && *setting != "0");
}

}  // namespace caserunner
