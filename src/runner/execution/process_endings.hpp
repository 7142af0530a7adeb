#pragma once
// The ways code can end the whole process on its own: exit, quick_exit,
// _exit and _Exit. While a run is under way they call one handler first, in
// the process the run is under way in (never in a child process a case
// forks), so that the run can say which case ended it and how.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace caserunner {

// Called on the thread that ends the process, with the function that ends
// it ("exit", "_exit", "_Exit", "quick_exit") and the status it was given
// (-1 where the C library does not pass it on: quick_exit). It may end the
// process itself; if it returns, the ending goes on as asked.
using ProcessEndingHandler = void (*)(std::string_view function, int status);

// "exit(0)", or "quick_exit" for an unknown status.
std::string ending_text(std::string_view function, int status);

// Installs the handler for the calling process (nullptr removes it).
void set_process_ending_handler(ProcessEndingHandler handler) noexcept;

// Ends the process at once with `status`: no handler, no exit handlers, no
// flushing of C stdio. What the runner itself ends with.
[[noreturn]] void exit_now(int status) noexcept;

}  // namespace caserunner
