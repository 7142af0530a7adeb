/*
 * Turns the runner's arguments into a process status. Option errors go to stderr and help goes to
 * stdout, each with a status that run hands back to run_case_table. An exception that escapes run
 * becomes an abort report on stderr and a failure status. A nonzero status ends the process at
 * once, while zero returns to the caller.
 */
#include "runner/core.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/abort_report.hpp"
#include "runner/help.hpp"
#include "runner/io.hpp"
#include "runner/options.hpp"

namespace runner {
namespace {

void write_error_line(std::string_view message) {
    // Built whole before writing, so "bad flag" goes out in one write call as "error: bad flag"
    // plus newline.
    std::string line = "error: ";
    line += message;
    line += '\n';
    (void)Output(stderr).write(line);
}

[[noreturn]] void end_process(int status) {
    // _Exit need not flush C streams, so buffered output could be lost without this.
    std::fflush(nullptr);
    // Threads of abandoned cases may still run: leave without running
    // destructors under their feet.
    std::_Exit(status);
}

int run(std::span<const CaseDescriptor> table, std::span<const std::string_view> args) {
    const std::vector<CaseDescriptor> registered(table.begin(), table.end());
    const ParsedOptions parsed = parse_runner_options(args);
    if (const auto* error = std::get_if<OptionError>(&parsed)) {
        write_error_line(error->message);
        return kExitFailure;
    }
    if (const auto* help = std::get_if<HelpRequested>(&parsed)) {
        // The result converts to true when the write failed, and then holds the error.
        if (IoResult failed = Output(stdout).write(runner_help_text(help->program_name))) {
            write_error_line("io error when writing the help text: " + render(*failed));
            return kExitFailure;
        }
        return 0;
    }
    (void)registered;
    write_error_line("listing and running cases are not implemented yet");
    return kExitFailure;
}

}  // namespace

void run_case_table(std::span<const CaseDescriptor> table, std::span<const std::string_view> args) {
    // A closed pipe is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    set_thread_name("main");
    int status = kExitFailure;
    try {
        status = run(table, args);
    } catch (...) {
        const AbortInfo info = describe_abort(std::current_exception());
        (void)Output(stderr).write(abort_report(info, "an unknown location"));
        end_process(kExitFailure);
    }
    if (status != 0) end_process(status);
}

}  // namespace runner
