// Death tests: the statement runs in a fork of the process running the
// test; its ending and its output (both streams) decide.
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gtest/flags.hpp"
#include "gtest/registry.hpp"
#include "runner/front_end.hpp"

namespace testing {

bool ExitedWithCode::operator()(int status) const { return WIFEXITED(status) && WEXITSTATUS(status) == code_; }

bool KilledBySignal::operator()(int status) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal_; }

}  // namespace testing

namespace caserunner::gtest {
namespace {

// How the child told the parent it did not die.
constexpr char kReturned = 'R';
constexpr char kThrew = 'T';
constexpr char kNotReached = 'N';
constexpr char kNotStarted = 'E';

std::string ending_text(int status) {
    if (WIFEXITED(status)) return "Exited with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "Terminated by signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : "");
    return "Ended with wait status " + std::to_string(status);
}

std::string death_lines(const std::string& output) {
    std::string text = "[  DEATH   ] ";
    for (const char c : output) {
        text += c;
        if (c == '\n') text += "[  DEATH   ] ";
    }
    return text;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return out;
        }
    }
}

// Set in a death test's child: its ending is the test's to judge, so the
// leak checker (where the program has one) says nothing at its exit.
std::atomic<bool> g_death_child{false};

void raw_dup2(int from, int to) noexcept {
    if (from != to) (void)::syscall(SYS_dup3, from, to, 0);
}

[[noreturn]] void run_child(const std::function<void()>& statement, int output, int verdict) {
    g_death_child = true;
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    front_end::report_to_standard_streams();
    char told = kReturned;
#if defined(__cpp_exceptions)
    try {
        statement();
    } catch (...) {
        told = kThrew;
    }
#else
    statement();
#endif
    std::fflush(nullptr);
    (void)!::write(verdict, &told, 1);
    // No exit handlers and no static destructors: those belong to the parent.
    ::_exit(1);
}

}  // namespace

bool DiesAbnormally::operator()(int status) const { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

DeathExpectation death_expectation(const char* regex) { return death_expectation(std::string(regex != nullptr ? regex : "")); }

DeathExpectation death_expectation(const std::string& regex) {
    std::string description = "contains regular expression ";
    {
        std::ostringstream quoted;
        print_text(quoted, regex);
        description += quoted.str();
    }
    return {[regex](const std::string& output) { return regex_search(regex, output, false); }, description};
}

namespace {

// The death tests' children not yet waited for. A test stopped at its time
// limit leaves its child running: it ends once the process has run its last
// test (a worker process's group goes with it in any case).
std::mutex g_children_mutex;
std::set<pid_t>* g_children = new std::set<pid_t>;  // under g_children_mutex; never destroyed

void note_child(pid_t child) {
    const std::lock_guard lock(g_children_mutex);
    g_children->insert(child);
}

void forget_child(pid_t child) {
    const std::lock_guard lock(g_children_mutex);
    g_children->erase(child);
}

// How far the test running in this process has come through its death tests.
thread_local std::size_t t_death_tests = 0;

// Ends the child: the statement in it, told back through `verdict`.
std::string judge(pid_t child, int output, int verdict, const std::string& head,
                  const std::function<bool(int)>& predicate, const DeathExpectation& expectation) {
    const std::string text = read_all(output);
    const std::string told = read_all(verdict);
    ::close(output);
    ::close(verdict);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    forget_child(child);
    // A signal the statement raised ends the child even when it lands after
    // the statement returned (a sanitizer may hold a raised signal back
    // until the next system call): the ending decides.
    const bool signalled_after_return = !told.empty() && told[0] == kReturned && WIFSIGNALED(status);
    if (!told.empty() && !signalled_after_return) {
        const char* result = "    Result: failed to die.\n";
        if (told[0] == kThrew) result = "    Result: threw an exception.\n";
        else if (told[0] == kNotReached) result = "    Result: the test, run again alone, never reached the statement.\n";
        else if (told[0] == kNotStarted) result = "    Result: the program could not be started again to run it.\n";
        return head + result + " Error msg:\n" + death_lines(text);
    }
    if (!predicate(status))
        return head + "    Result: died but not with expected exit code:\n            " + ending_text(status) +
               "\nActual msg:\n" + death_lines(text);
    if (!expectation.matches(text))
        return head + "    Result: died but not with expected error.\n  Expected: " + expectation.description +
               "\nActual msg:\n" + death_lines(text);
    return {};
}

}  // namespace

void end_death_test_children() {
    const std::lock_guard lock(g_children_mutex);
    for (const pid_t child : *g_children) ::kill(child, SIGKILL);
}

SoloChild& solo_child() {
    static SoloChild* child = new SoloChild;
    return *child;
}

bool read_solo_child(const std::string& value) {
    // FILE|LINE|INDEX|FD, the file last but one split from the right.
    SoloChild& child = solo_child();
    const std::size_t fd_bar = value.rfind('|');
    const std::size_t index_bar = fd_bar == std::string::npos ? fd_bar : value.rfind('|', fd_bar - 1);
    const std::size_t line_bar = index_bar == std::string::npos || index_bar == 0 ? std::string::npos : value.rfind('|', index_bar - 1);
    if (line_bar == std::string::npos) return false;
    child.file = value.substr(0, line_bar);
    child.line = std::atoi(value.c_str() + line_bar + 1);
    child.index = static_cast<std::size_t>(std::atoll(value.c_str() + index_bar + 1));
    child.verdict = std::atoi(value.c_str() + fd_bar + 1);
    child.active = true;
    return true;
}

bool in_death_test_child() noexcept { return g_death_child.load() || solo_child().active; }

void solo_child_done() {
    const char told = kNotReached;
    (void)!::write(solo_child().verdict, &told, 1);
    ::_exit(1);
}

void reset_death_count() { t_death_tests = 0; }

std::string death_failure(const std::function<void()>& statement, const char* statement_text,
                          const std::function<bool(int)>& predicate, const DeathExpectation& expectation,
                          const char* file, int line) {
    const std::size_t index = ++t_death_tests;
    SoloChild& solo = solo_child();
    if (solo.active) {
        // Started again to run this one statement; the ones before it were
        // judged by the parent.
        if (index == solo.index && line == solo.line && solo.file == file) {
            std::fflush(nullptr);
            run_child(statement, STDOUT_FILENO, solo.verdict);
        }
        return {};
    }
    const std::string head = std::string("Death test: ") + statement_text + "\n";
    // A fork copies the locks other tests' threads hold at that moment (the
    // allocator's too, under a sanitizer): where tests run beside this one,
    // or may at any moment, the child is a fresh process instead.
    const bool threadsafe = ::testing::FLAGS_gtest_death_test_style == "threadsafe" || tests_running() > 1 ||
                            front_end::cases_side_by_side();
    const TestEntry* entry = current_entry();
    int output[2];
    int verdict[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return head + "    Result: could not make a pipe for the child.";
    if (::pipe2(verdict, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return head + "    Result: could not make a pipe for the child.";
    }
    // Made before the fork: the child of a threaded process must not allocate.
    std::vector<std::string> args;
    if (threadsafe && entry != nullptr) {
        args = {command_line().program, "--gtest_filter=" + entry->full_name,
                "--gtest_death_test_style=threadsafe",
                "--gtest_internal_run_death_test=" + std::string(file) + "|" + std::to_string(line) + "|" +
                    std::to_string(index) + "|" + std::to_string(verdict[1])};
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        for (const int fd : {output[0], output[1], verdict[0], verdict[1]}) ::close(fd);
        return head + "    Result: could not start the child process.";
    }
    if (child == 0) {
        ::close(output[0]);
        ::close(verdict[0]);
        if (args.empty()) run_child(statement, output[1], verdict[1]);
        // Up to exec, nothing that allocates or locks: the system calls
        // themselves, not the runner's watch over a case's dup2 (another
        // thread may have held the allocator's lock at the fork).
        raw_dup2(output[1], STDOUT_FILENO);
        raw_dup2(output[1], STDERR_FILENO);
        ::fcntl(verdict[1], F_SETFD, 0);
        ::execv("/proc/self/exe", argv.data());
        const char told = kNotStarted;
        (void)!::write(verdict[1], &told, 1);
        ::_exit(1);
    }
    note_child(child);
    ::close(output[1]);
    ::close(verdict[1]);
    return judge(child, output[0], verdict[0], head, predicate, expectation);
}

}  // namespace caserunner::gtest

// LeakSanitizer asks this, where it is linked in, before its check at exit
// (weak: a definition of the program's own wins).
extern "C" __attribute__((weak, visibility("default"), used)) int __lsan_is_turned_off() {
    return caserunner::gtest::in_death_test_child() ? 1 : 0;
}
