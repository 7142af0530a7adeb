// dying_fixture: one case for each way code under test can end its process
// (a crash of every kind, an abort, a failed assert(), std::terminate,
// exit, quick_exit, _exit, a signal it cannot survive, a hang) and innocent
// cases that run beside them. Each dying case prints first, so a report
// shows that its output up to the end was kept.
#undef NDEBUG
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "caserunner/cases.hpp"

namespace {

using namespace std::chrono_literals;

void prints(const char* what) {
    std::printf("%s is about to end its process\n", what);
    std::cout << "with cout too" << std::endl;
}

RUNNER_CASE(abort_call) {
    prints("abort_call");
    std::abort();
}

RUNNER_CASE(assert_fails) {
    prints("assert_fails");
    const int sum = 1 + 1;
    assert(sum == 3);
}

RUNNER_CASE(bus_error) {
    prints("bus_error");
    const int fd = memfd_create("bus_error", 0);
    CHECK(fd >= 0 && ftruncate(fd, 4096) == 0);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    CHECK(ftruncate(fd, 0) == 0);
    page[0] = 1;
}

// A thread the case starts crashes; the case waits for it.
RUNNER_CASE(child_thread_segfault) {
    prints("child_thread_segfault");
    std::thread([] {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }).join();
}

RUNNER_CASE(divide_by_zero) {
    prints("divide_by_zero");
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
}

RUNNER_CASE(exit_three) {
    prints("exit_three");
    std::exit(3);
}

RUNNER_CASE(exit_zero) {
    prints("exit_zero");
    std::exit(0);
}

// Never returns: for the time limit.
RUNNER_CASE(hangs) {
    prints("hangs");
    for (;;) std::this_thread::sleep_for(1s);
}

RUNNER_CASE(illegal_instruction) {
    prints("illegal_instruction");
    __builtin_trap();
}

// Cases that pass, slowly enough to be running beside the ones that die.
void innocent() {
    std::printf("innocent output\n");
    std::this_thread::sleep_for(100ms);
}
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_1"));
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_2"));
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_3"));
RUNNER_CASE_FUNCTION(innocent, caserunner::named("innocent_4"));

RUNNER_CASE(kill_self) {
    prints("kill_self");
    raise(SIGKILL);
}

// Passes, but leaves a thread that brings the process down after the case
// has been reported.
RUNNER_CASE(late_crash) {
    std::thread([] {
        std::this_thread::sleep_for(50ms);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }).detach();
}

RUNNER_CASE_FUNCTION(innocent, caserunner::named("later_innocent"));

RUNNER_CASE(quick_exit_four) {
    prints("quick_exit_four");
    std::quick_exit(4);
}

RUNNER_CASE(raise_term) {
    prints("raise_term");
    raise(SIGTERM);
}

RUNNER_CASE(segfault) {
    prints("segfault");
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

RUNNER_CASE(should_panic_dies, caserunner::should_panic) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

RUNNER_CASE(should_panic_dies_without_text, caserunner::should_panic("needle")) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Recursion without end, by design.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int deeper(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return deeper(depth + 1) + frame[0];
}

RUNNER_CASE(stack_overflow) {
    prints("stack_overflow");
    std::printf("%d\n", deeper(0));
}

RUNNER_CASE(terminate_call) {
    prints("terminate_call");
    std::terminate();
}

RUNNER_CASE(underscore_exit) {
    prints("underscore_exit");
    _exit(0);
}

}  // namespace
