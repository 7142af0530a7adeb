#pragma once
// Runs a program for end-to-end tests: arguments, environment changes, and
// where its stdout goes; collects stdout, stderr and the exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProcessResult {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
    // User and system time of the program and of the processes it waited for.
    std::chrono::microseconds cpu{0};
};

enum class StdoutMode {
    Pipe,        // collected into ProcessResult::out
    DevFull,     // every write fails with ENOSPC
    ClosedPipe,  // a pipe whose reading end is already closed
};

struct ProcessOptions {
    // Set (value) or remove (nullopt) environment variables.
    std::map<std::string, std::optional<std::string>> env;
    StdoutMode stdout_mode = StdoutMode::Pipe;
    std::chrono::milliseconds timeout{60000};
    // A slow reader: stdout's pipe holds only this many bytes (0: the
    // system's default), and each read of it takes at most read_chunk bytes
    // and is followed by read_pause.
    int pipe_size = 0;
    std::size_t read_chunk = 65536;
    std::chrono::milliseconds read_pause{0};
    // Written into stdout's pipe before the program starts (and read back
    // first), so that a small pipe is already nearly full.
    std::string prefill_stdout;
    // A reader that goes away: stdout's reading end is closed once this many
    // bytes have been read.
    std::optional<std::size_t> close_stdout_after;
    // The program may create no thread: it runs as a user with a limit of
    // one process (as "nobody" when the test runs as root, for whom the
    // limit does not count).
    bool no_threads = false;
    // Standard error goes where standard output goes (2>&1).
    bool merge_stderr = false;
    // Standard output goes to this file (created or emptied), read back
    // into ProcessResult::out when the program has ended.
    std::optional<std::string> stdout_file;
    // Sent to the program (its process alone) once, this long after it
    // started.
    std::optional<std::pair<int, std::chrono::milliseconds>> signal_after;
    // Ignored by the program from its start (as nohup ignores SIGHUP).
    std::vector<int> ignored_signals;
};

inline ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                                 const ProcessOptions& options = {}) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (options.env.count(name) == 0) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        if (value) env_strings.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (options.pipe_size > 0) fcntl(out_pipe[1], F_SETPIPE_SZ, options.pipe_size);
    if (!options.prefill_stdout.empty() &&
        write(out_pipe[1], options.prefill_stdout.data(), options.prefill_stdout.size()) !=
            static_cast<ssize_t>(options.prefill_stdout.size()))
        throw std::runtime_error("prefill failed");
    int dev_full = -1;
    if (options.stdout_mode == StdoutMode::DevFull) dev_full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (options.stdout_file)
        dev_full = open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (options.stdout_mode == StdoutMode::ClosedPipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(dev_full >= 0 ? dev_full : out_pipe[1], STDOUT_FILENO);
        dup2(options.merge_stderr ? STDOUT_FILENO : err_pipe[1], STDERR_FILENO);
        for (const int ignored : options.ignored_signals) signal(ignored, SIG_IGN);
        if (options.no_threads) {
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
            const rlimit one{1, 1};
            if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (dev_full >= 0) close(dev_full);

    ProcessResult result;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + options.timeout;
    bool signalled = !options.signal_after;
    std::vector<pollfd> fds;
    if (out_pipe[0] >= 0) fds.push_back({out_pipe[0], POLLIN, 0});
    fds.push_back({err_pipe[0], POLLIN, 0});
    char buffer[65536];
    while (!fds.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        auto wait = left;
        if (!signalled) {
            const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
                started + options.signal_after->second - std::chrono::steady_clock::now());
            if (due.count() <= 0) {
                kill(pid, options.signal_after->first);
                signalled = true;
                continue;
            }
            wait = std::min(wait, due);
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) continue;
        for (std::size_t i = 0; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            const bool is_out = fds[i].fd != err_pipe[0];
            const ssize_t n = read(fds[i].fd, buffer, is_out ? std::min(options.read_chunk, sizeof buffer) : sizeof buffer);
            if (n > 0) {
                (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                if (is_out && options.close_stdout_after && result.out.size() >= *options.close_stdout_after) {
                    close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                if (is_out && options.read_pause.count() > 0) std::this_thread::sleep_for(options.read_pause);
                ++i;
            } else {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const pollfd& p : fds) close(p.fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.cpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (options.stdout_file) {
        std::FILE* file = std::fopen(options.stdout_file->c_str(), "rb");
        for (std::size_t n; file != nullptr && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            result.out.append(buffer, n);
        if (file != nullptr) std::fclose(file);
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace testing_support
