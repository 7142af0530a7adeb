#pragma once
// Names the frames of a captured call stack: function (demangled), and
// source file and line where the program carries line tables. Built on the
// compiler's libbacktrace where it is there; otherwise the C library's
// names-and-offsets form.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace caserunner::support {

using Backtrace = std::vector<void*>;

// A symbol's name as the source writes it, where the platform can tell.
std::string demangled_name(const char* mangled);

// Whether frames are named from debug information (libbacktrace).
bool backtraces_name_source_lines() noexcept;

// One line per frame, numbered from 0: "   0: function at file:line", or
// "   0: function (object+0x1f)" where there is no line information. Frames
// of the abort facility itself are left out at the top, and the list ends
// before the first frame whose function name contains one of `stop_at` (the
// caller's own machinery below the code of interest).
std::string describe_backtrace(const Backtrace& frames, std::span<const std::string_view> stop_at = {});

}  // namespace caserunner::support
