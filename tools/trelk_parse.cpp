// trelk_parse ARGS...: shows what the trelk grammar makes of `trelk ARGS...`.
//
// A command line that parses: its rendering and a line break on stdout, exit 0.
// A help request (-h, --help, help): the help on stdout, exit 0.
// Anything else, help shown for an empty command included: the message on
// stderr, exit 2. A failed write to stdout: a message on stderr, exit 1.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "trelk/records.hpp"
#include "trelk/render.hpp"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitIo = 1;

bool write_all(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

int write_stdout(std::string_view text) {
    if (write_all(stdout, text)) return 0;
    const int error = errno;
    std::string message = "error: cannot write to standard output: ";
    message += std::strerror(error);
    message += '\n';
    write_all(stderr, message);
    return kExitIo;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 1));
    args.emplace_back("trelk");
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    const caserunner::parser::Result<trelk::Cli> result = trelk::Cli::parse_command_line(args);
    if (!result) {
        const caserunner::parser::ParseError& error = result.error();
        if (error.is_help_request()) return write_stdout(error.text());
        write_all(stderr, error.text());
        return kExitUsage;
    }
    if (!result->command) {
        write_all(stderr, "error: the command line names no command\n");
        return kExitUsage;
    }
    return write_stdout(trelk::render(*result->command) + "\n");
}
