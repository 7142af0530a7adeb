// trespass_fixture: cases that reach outside themselves as real code does:
// a forked helper whose exec failed and that falls back into the case, a
// bind mount of a host directory left in the case's directory, a case
// directory made read-only, world-writable or swapped for a link, a signal
// to the parent process, and resource limits lowered for good. The cases
// named innocent_*, *_checks and then_checks_* do nothing of the kind; the checks fail when
// what an earlier case did reached them.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "caserunner/cases.hpp"

namespace {

using namespace std::chrono_literals;

RUNNER_CASE(innocent_1) { std::this_thread::sleep_for(50ms); }
RUNNER_CASE(innocent_2) { std::this_thread::sleep_for(50ms); }

// The helper's exec fails and the child, with no _exit, goes on through the
// case: its check fails there, and the parent wants the helper to succeed.
RUNNER_CASE(fork_falls_through) {
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) execl("/nonexistent/helper", "helper", static_cast<char*>(nullptr));
    CHECK(child != 0, "only the parent gets here");
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the helper failed");
}

// The same, but the child's copy of the case passes and returns.
RUNNER_CASE(fork_returns) {
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) return;
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the helper failed");
}

// Binds TRESPASS_HOST_DIR into its directory and passes, leaving the mount.
RUNNER_CASE(leaves_bind_mount) {
    const char* host = std::getenv("TRESPASS_HOST_DIR");
    if (host == nullptr) caserunner::skip("TRESPASS_HOST_DIR is not set");
    const std::string target = caserunner::case_directory() + "/host";
    CHECK(mkdir(target.c_str(), 0700) == 0);
    CHECK(mount(host, target.c_str(), nullptr, MS_BIND, nullptr) == 0, std::strerror(errno));
}

// Each leaves its empty directory changed; the case after it (by name)
// checks that it got a fresh one of its own.
void makes_directory_read_only() { CHECK(chmod(caserunner::case_directory().c_str(), 0500) == 0); }
void makes_directory_world_writable() { CHECK(chmod(caserunner::case_directory().c_str(), 01777) == 0); }

// Swaps its (empty) directory for a link to TRESPASS_OUTSIDE.
void swaps_directory_for_link() {
    const char* outside = std::getenv("TRESPASS_OUTSIDE");
    if (outside == nullptr) caserunner::skip("TRESPASS_OUTSIDE is not set");
    const std::string own = caserunner::case_directory();
    CHECK(rmdir(own.c_str()) == 0);
    CHECK(symlink(outside, own.c_str()) == 0);
}

// Its directory is a fresh one of its own: a directory, 0700, writable.
void checks_its_directory() {
    const std::string own = caserunner::case_directory();
    struct stat info {};
    CHECK(lstat(own.c_str(), &info) == 0);
    CHECK(S_ISDIR(info.st_mode), "a directory, not a link");
    CHECK((info.st_mode & 07777) == 0700, "mode 0700");
    CHECK(info.st_uid == geteuid());
    std::ofstream(own + "/written") << "x";
    CHECK(std::ifstream(own + "/written").good(), "writable");
}

RUNNER_CASE_FUNCTION(makes_directory_read_only, caserunner::named("dir_1_a_read_only"));
RUNNER_CASE_FUNCTION(checks_its_directory, caserunner::named("dir_1_b_checks"));
RUNNER_CASE_FUNCTION(makes_directory_world_writable, caserunner::named("dir_2_a_world_writable"));
RUNNER_CASE_FUNCTION(checks_its_directory, caserunner::named("dir_2_b_checks"));
RUNNER_CASE_FUNCTION(swaps_directory_for_link, caserunner::named("dir_3_a_link"));
RUNNER_CASE_FUNCTION(checks_its_directory, caserunner::named("dir_3_b_checks"));

// A "ready" notification to the parent, as a daemon's helper sends it.
RUNNER_CASE(signals_parent) {
    kill(getppid(), SIGUSR1);
    std::this_thread::sleep_for(200ms);
}

RUNNER_CASE(signals_parent_term) {
    kill(getppid(), SIGTERM);
    std::this_thread::sleep_for(200ms);
}

// Lowers the CPU limit to what the process has used already and returns.
RUNNER_CASE(lowers_cpu_limit) {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const rlimit limit{static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec), RLIM_INFINITY};
    CHECK(setrlimit(RLIMIT_CPU, &limit) == 0);
}

// Lowers the CPU limit's hard limit too, to a second above what the process
// has used, which only a privileged process could raise again.
RUNNER_CASE(lowers_hard_cpu_limit) {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const auto seconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    const rlimit limit{seconds + 1, seconds + 2};
    CHECK(setrlimit(RLIMIT_CPU, &limit) == 0);
}

// Lowers the open-file limit below what the next case needs and returns.
RUNNER_CASE(lowers_file_limit) {
    rlimit limit{};
    CHECK(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    limit.rlim_cur = 8;
    CHECK(setrlimit(RLIMIT_NOFILE, &limit) == 0);
}

// Lowers the hard open-file limit too, which only a privileged process
// could raise again.
RUNNER_CASE(lowers_hard_file_limit) {
    const rlimit limit{16, 16};
    CHECK(setrlimit(RLIMIT_NOFILE, &limit) == 0);
}

// Spins for 1.5 s of CPU and opens a few files.
RUNNER_CASE(then_checks_limits) {
    const std::clock_t until = std::clock() + CLOCKS_PER_SEC * 3 / 2;
    while (std::clock() < until) {
    }
    int fds[32];
    for (int& fd : fds) {
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        CHECK(fd >= 0, "a descriptor to be had");
    }
    for (const int fd : fds) close(fd);
}

}  // namespace

namespace {

// The classic output test: a file dup2'ed over descriptor `fd` while the
// code prints, then the descriptor restored and the file read.
template <class Print>
std::string printed_to(int fd, Print print) {
    char name[] = "/tmp/trespass_printed_XXXXXX";
    const int file = mkstemp(name);
    CHECK(file >= 0);
    unlink(name);
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    const int saved = dup(fd);
    CHECK(dup2(file, fd) == fd);
    print();
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    CHECK(dup2(saved, fd) == fd);
    close(saved);
    std::string text(256, '\0');
    const ssize_t got = pread(file, text.data(), text.size(), 0);
    close(file);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

RUNNER_CASE(reads_printf) {
    const std::string text = printed_to(STDOUT_FILENO, [] { std::printf("by printf\n"); });
    CHECK(text == "by printf\n", text);
}
RUNNER_CASE(reads_cout) {
    const std::string text = printed_to(STDOUT_FILENO, [] { std::cout << "by cout\n"; });
    CHECK(text == "by cout\n", text);
}
RUNNER_CASE(reads_fprintf_stderr) {
    const std::string text = printed_to(STDERR_FILENO, [] { std::fprintf(stderr, "by fprintf\n"); });
    CHECK(text == "by fprintf\n", text);
}
RUNNER_CASE(reads_cerr) {
    const std::string text = printed_to(STDERR_FILENO, [] { std::cerr << "by cerr\n"; });
    CHECK(text == "by cerr\n", text);
}
// What it prints after the descriptor is back is its output as ever.
RUNNER_CASE(reads_then_prints) {
    const std::string text = printed_to(STDOUT_FILENO, [] { std::printf("to the file\n"); });
    CHECK(text == "to the file\n", text);
    std::printf("to the case's output\n");
    CHECK(false, "fails to show its output");
}

}  // namespace
