// isolation_fixture: cases that real suites hold and that collide when they
// run beside each other in one process. `collides_*` each take a lock file
// at one fixed path under their temporary directory; `changes_*` change the
// current directory, the environment and std::cout's buffer for good and
// leave them so (the mask, a signal disposition and the C locale too); `crashes` ends its process; `keeps_its_directory` fails
// with a file in its directory, `breaks_a_check` fails; `sees_*` check the
// directory they were given.
// `sees_the_processors_of_its_process` checks that it may run on every
// processor its process may (ISOLATION_FIXTURE_PROCESSORS of them).
// ISOLATION_FIXTURE_COUNTER names a file that `fails_the_second_time` counts
// its runs in (for repetitions).
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "caserunner/cases.hpp"

namespace {
namespace support = caserunner::support;
using namespace std::chrono_literals;

// A database's lock: made exclusively, held a while, given back.
void take_the_lock() {
    const std::string path = caserunner::case_directory() + "/store.lock";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) support::abort_with("the lock " + path + " is taken");
    std::this_thread::sleep_for(30ms);
    ::close(fd);
    ::unlink(path.c_str());
}

RUNNER_CASE(breaks_a_check) { support::abort_with("a check broke"); }

RUNNER_CASE(collides_a) { take_the_lock(); }
RUNNER_CASE(collides_b) { take_the_lock(); }
RUNNER_CASE(collides_c) { take_the_lock(); }
RUNNER_CASE(collides_d) { take_the_lock(); }

RUNNER_CASE(changes_directory) {
    if (::chdir(caserunner::case_directory().c_str()) != 0) support::abort_with("chdir failed");
    std::this_thread::sleep_for(20ms);
}

RUNNER_CASE(changes_environment) {
    ::setenv("ISOLATION_FIXTURE_SETTING", "changed", 1);
    std::this_thread::sleep_for(20ms);
}

RUNNER_CASE(changes_cout_buffer) {
    static std::stringstream swallowed;
    std::cout.rdbuf(swallowed.rdbuf());
    std::this_thread::sleep_for(20ms);
}

RUNNER_CASE(changes_umask) {
    ::umask(077);
    std::this_thread::sleep_for(20ms);
}

RUNNER_CASE(changes_signal_disposition) {
    std::signal(SIGWINCH, SIG_IGN);
    std::this_thread::sleep_for(20ms);
}

RUNNER_CASE(changes_locale) {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::this_thread::sleep_for(20ms);
}

RUNNER_CASE(crashes) {
    std::printf("about to crash\n");
    std::fflush(stdout);
    std::raise(SIGSEGV);
}

RUNNER_CASE(keeps_its_directory) {
    std::ofstream(caserunner::case_directory() + "/evidence.txt") << "what the case saw\n";
    support::abort_with("failed with evidence");
}

// The directory is the case's own, fresh and empty, from the case's threads too.
RUNNER_CASE(sees_its_own_directory) {
    const std::string own = caserunner::case_directory();
    if (own.empty() || own.find("sees_its_own_directory") == std::string::npos)
        support::abort_with("no directory of its own: " + own);
    std::string seen;
    std::thread([&] { seen = caserunner::case_directory(); }).join();
    if (seen != own) support::abort_with("its thread sees " + seen);
    struct stat info {};
    if (::stat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) support::abort_with("not a directory: " + own);
}

// Where one case runs at a time in its process, its children find the
// directory in the environment; beside others, the run's directory.
RUNNER_CASE(sees_its_directory_in_the_environment) {
    const char* test_tmpdir = std::getenv("TEST_TMPDIR");
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string own = caserunner::case_directory();
    if (test_tmpdir == nullptr || tmpdir == nullptr || std::string(test_tmpdir) != tmpdir)
        support::abort_with("TEST_TMPDIR and TMPDIR differ");
    const std::string parent = own.substr(0, own.rfind('/'));
    if (test_tmpdir != own && test_tmpdir != parent) support::abort_with(std::string("TEST_TMPDIR is ") + test_tmpdir);
    std::printf("%s\n", test_tmpdir == own ? "own" : "shared");
}

// However the runner starts a case's thread, the case, its process and the
// threads it starts may run on every processor the run was given.
RUNNER_CASE(sees_the_processors_of_its_process) {
    const char* expected = std::getenv("ISOLATION_FIXTURE_PROCESSORS");
    if (expected == nullptr) return;
    cpu_set_t own;
    cpu_set_t process;
    cpu_set_t started;
    if (::sched_getaffinity(0, sizeof own, &own) != 0 || ::sched_getaffinity(::getpid(), sizeof process, &process) != 0)
        support::abort_with("sched_getaffinity failed");
    std::thread([&] { (void)::sched_getaffinity(0, sizeof started, &started); }).join();
    const std::string counts = std::to_string(CPU_COUNT(&own)) + " " + std::to_string(CPU_COUNT(&process)) + " " +
                               std::to_string(CPU_COUNT(&started));
    const std::string all = std::string(expected) + " " + expected + " " + expected;
    if (counts != all) support::abort_with("processors (case, process, its thread): " + counts + ", not " + all);
}

RUNNER_CASE(fails_the_second_time) {
    const char* counter = std::getenv("ISOLATION_FIXTURE_COUNTER");
    if (counter == nullptr) return;
    int runs = 0;
    std::ifstream(counter) >> runs;
    std::ofstream(counter) << runs + 1;
    if (runs + 1 == 2) support::abort_with("failed the second time");
}

// Durations that differ: for longest-first ordering.
RUNNER_CASE(takes_long) { std::this_thread::sleep_for(200ms); }
RUNNER_CASE(takes_little) { std::this_thread::sleep_for(1ms); }

}  // namespace
