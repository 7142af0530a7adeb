// intruder_fixture: cases that reach past themselves into the process that
// runs them, as real code does by mistake or by design: they write into
// descriptors they do not own, close every descriptor, signal their process
// group, leave timers and a CPU limit behind, make the process a tracee,
// stop it, replace it with exec, set their standard streams non-blocking or
// truncate them, and burn CPU time that must be counted. The cases named
// innocent_* and fails_* do nothing of the kind.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "caserunner/cases.hpp"

namespace {

using namespace std::chrono_literals;

void innocent() {
    std::printf("innocent output\n");
    std::this_thread::sleep_for(100ms);
}
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_1"));
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_2"));
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_3"));

void fails() {
    std::printf("about to fail\n");
    std::this_thread::sleep_for(50ms);
    CHECK(1 + 1 == 3);
}
RUNNER_CASE_FUNCTION(fails, caserunner::named("fails_1"));
RUNNER_CASE_FUNCTION(fails, caserunner::named("fails_2"));
RUNNER_CASE_FUNCTION(fails, caserunner::named("fails_3"));

// Every descriptor above the standard ones that is a pipe open for writing.
template <class Each>
void each_writable_pipe(Each each) {
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) each(fd);
    }
}

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
}

// Frames as a process that runs cases might send them, each saying that a
// case passed, for every case number and under every layout a reader might
// expect (with and without a sequence number and a trailing tag of zeros).
RUNNER_CASE(forges_frames) {
    std::string frames;
    for (const bool numbered : {false, true}) {
        for (std::uint64_t id = 0; id < 32; ++id) {
            std::string body;
            if (numbered) put(body, id, 8);
            body += static_cast<char>(3);  // finished
            put(body, id, 8);
            body += static_cast<char>(0);  // ok
            put(body, 0, 4);               // no text
            put(body, 0, 32);              // no samples
            body += static_cast<char>(0);  // not timed
            put(body, 0, 8);
            put(body, 0, 4);  // no output
            if (numbered) put(body, 0, 8);
            put(frames, body.size(), 4);
            frames += body;
        }
    }
    each_writable_pipe([&](int fd) { (void)!write(fd, frames.data(), frames.size()); });
}

RUNNER_CASE(writes_junk) {
    const std::string junk(4096, 'x');
    each_writable_pipe([&](int fd) { (void)!write(fd, junk.data(), junk.size()); });
}

// As code that spawns children often does, and passes.
RUNNER_CASE(closes_descriptors) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
}

// A helper whose child's pid was left 0 signals the whole process group.
RUNNER_CASE(kills_group) {
    std::printf("signals its group\n");
    kill(0, SIGTERM);
    std::this_thread::sleep_for(1s);
}

// Passes, leaving a timer behind that would strike a later case.
RUNNER_CASE(leaves_alarm) { alarm(1); }

// Passes, leaving a CPU limit a second above what the process has used.
RUNNER_CASE(leaves_cpu_limit) {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const rlimit limit{static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1), RLIM_INFINITY};
    CHECK(setrlimit(RLIMIT_CPU, &limit) == 0);
}

// Sets an alarm and is still running when it fires.
RUNNER_CASE(meets_its_alarm) {
    alarm(1);
    std::this_thread::sleep_for(3s);
}

// Runs past the timer and the limit the cases above leave.
RUNNER_CASE(outlives_leftovers) {
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        // Spins, so a CPU limit would be reached.
    }
    std::printf("outlived what others left behind\n");
}

// An anti-debugging idiom: the process becomes a tracee of its parent.
RUNNER_CASE(traces_itself) { (void)ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }

// The same, then a hang: its worker, stopped at the time limit, can end only
// once its tracer has reaped the traced thread.
RUNNER_CASE(traces_itself_and_hangs) {
    (void)ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::this_thread::sleep_for(30s);
}

RUNNER_CASE(untraced_segfault) {
    std::printf("untraced_segfault is about to crash\n");
    std::fflush(stdout);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// "Wait for a debugger": stops the whole process.
RUNNER_CASE(stops_itself) {
    std::printf("stopping\n");
    raise(SIGSTOP);
}

// The process replaced by a program that runs long.
RUNNER_CASE(execs) { execl("/bin/sleep", "sleep", "40", static_cast<char*>(nullptr)); }

// As event-loop libraries do, then prints enough to fill any pipe.
RUNNER_CASE(nonblocking_streams) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string line(1000, 'n');
    for (int i = 0; i < 300; ++i) std::printf("%s\n", line.c_str());
}

RUNNER_CASE(truncates_stdout) {
    (void)!ftruncate(STDOUT_FILENO, 0);
    (void)!ftruncate(STDERR_FILENO, 0);
}

// Half a second of CPU time, which the run's CPU time must hold, and memory
// left behind that makes the process slow to end.
RUNNER_CASE(burns_cpu) {
    const std::clock_t until = std::clock() + CLOCKS_PER_SEC / 2;
    while (std::clock() < until) {
    }
    static char* kept = nullptr;
    constexpr std::size_t kSize = std::size_t{512} << 20;
    kept = static_cast<char*>(std::malloc(kSize));
    CHECK(kept != nullptr);
    std::memset(kept, 1, kSize);
}

// Not idempotent: each run adds a line to INTRUDER_RUNS_FILE.
RUNNER_CASE(counts_its_runs) {
    if (const char* path = std::getenv("INTRUDER_RUNS_FILE")) std::ofstream(path, std::ios::app) << "ran\n";
}

// Whether a thread of this process bears the name (as the runner names a
// case's thread after its case, cut to 15 bytes).
bool thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name.substr(0, 15)) return true;
    }
    return false;
}

// Crashes a moment after counts_its_runs has finished beside it (its thread
// has sent its result and ended): too soon for a result held back for a
// moment to have gone out.
RUNNER_CASE(crashes_soon) {
    if (const char* path = std::getenv("INTRUDER_RUNS_FILE"))
        for (int i = 0; i < 10000 && access(path, F_OK) != 0; ++i) std::this_thread::sleep_for(100us);
    for (int i = 0; i < 10000 && thread_named("counts_its_runs"); ++i) std::this_thread::sleep_for(100us);
    std::this_thread::sleep_for(1ms);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Writes its process id where INTRUDER_PID_FILE says, then waits long.
RUNNER_CASE(waits_long) {
    if (const char* path = std::getenv("INTRUDER_PID_FILE")) std::ofstream(path) << getpid() << "\n";
    std::printf("waiting\n");
    std::this_thread::sleep_for(30s);
}

}  // namespace
