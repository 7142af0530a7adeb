/*
 * Builds the exceptions behind an abort: each takes its message and source location and, if a
 * process-wide switch is on, the raw return addresses of the calling stack.
 */
#include "caserunner/support/abort.hpp"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace caserunner::support {
namespace {

std::atomic<bool> g_capture_backtraces{false};

}  // namespace

void capture_backtraces(bool enabled) noexcept { g_capture_backtraces = enabled; }

bool capturing_backtraces() noexcept { return g_capture_backtraces; }

Backtrace current_backtrace() {
    // With capture off the result is empty and the stack is not walked.
    if (!g_capture_backtraces) return {};
    Backtrace frames(64);
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // At most 64 addresses are stored, so a deeper stack loses its outermost frames.
    frames.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    return frames;
}

Abort::Abort(std::string message, support::SourceLocation where)
    : message_(std::move(message)), where_(where), backtrace_(current_backtrace()) {}

std::string ValueAbort::type_name() const { return readable_type_name(*type_); }

void abort_with(std::string message, support::SourceLocation where) {
    throw Abort(std::move(message), where);
}

std::string readable_type_name(const std::type_info& type) { return demangled_name(type.name()); }

}  // namespace caserunner::support
