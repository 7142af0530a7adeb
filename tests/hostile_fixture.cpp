// hostile_fixture: cases that do to the process what real code under test
// does: end the process or their own thread, close, reopen, rebuffer and
// reorient the standard streams, write past capture from late threads,
// thread_local destructors and child processes, hold the stdout lock, and
// change the locale. `zz_witness`, last in name order, prints by every means
// and fails, so a run shows whether capture survived what came before it.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <thread>

#include "caserunner/cases.hpp"

namespace {
namespace support = caserunner::support;
using namespace std::chrono_literals;

// Failing cases whose names read as options of the runner, or hold bytes
// that are not UTF-8, or empty: a test registered for one of them must run
// it (an empty name gets none).
void fails_by_name() { support::abort_with("this case ran"); }
RUNNER_CASE_FUNCTION(fails_by_name, caserunner::named("--list"));
RUNNER_CASE_FUNCTION(fails_by_name, caserunner::named("--help"));
RUNNER_CASE_FUNCTION(fails_by_name, caserunner::named("--ignored"));
RUNNER_CASE_FUNCTION(fails_by_name, caserunner::named("-q"));
RUNNER_CASE_FUNCTION(fails_by_name, caserunner::named("not \xFF UTF-8"));
RUNNER_CASE_FUNCTION(fails_by_name, caserunner::named(""));

RUNNER_CASE(aa_fails) {
    std::printf("aa output\n");
    support::abort_with("aa failed");
}

RUNNER_CASE(cancel_self) {
    std::printf("before cancel\n");
    pthread_cancel(pthread_self());
    pthread_testcancel();
}

RUNNER_CASE(exit_zero) {
    std::printf("before exit\n");
    std::exit(0);
}

// Fails without touching the standard streams, which another case may hold.
RUNNER_CASE(fails_quietly) { support::abort_with("failed quietly"); }

RUNNER_CASE(fclose_stderr) {
    std::fclose(stderr);
    std::fprintf(stderr, "after fclose stderr\n");
}

RUNNER_CASE(fclose_stdout) {
    std::printf("before fclose\n");
    std::fclose(stdout);
    std::printf("after fclose\n");
}

// A child process of the case prints and ends with exit(), running the exit
// handlers it inherited: its text is not lost, and the run takes no notice.
RUNNER_CASE(forked_child_exits) {
    const pid_t child = fork();
    if (child == 0) {
        // The child's copy of the case's capture ends with it: this text
        // goes to the child's standard output.
        std::printf("the child says goodbye\n");
        std::exit(0);
    }
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    const bool exited_with_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    CHECK(exited_with_zero);
    std::printf("child ended\n");
}

RUNNER_CASE(freopen_stdout) {
    std::printf("before freopen\n");
    std::FILE* reopened = std::freopen("/dev/null", "w", stdout);
    std::printf("after freopen (%s)\n", reopened == nullptr ? "refused" : "reopened");
}

// Holds the lock of stdout until the process ends.
RUNNER_CASE(holds_stdout_lock) {
    flockfile(stdout);
    std::this_thread::sleep_for(60s);
}

// Prints from a thread that outlives the case, while later cases run and
// the report is written.
RUNNER_CASE(late_thread) {
    std::thread([] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(5ms);
            std::printf("late printf %d\n", i);
            std::cout << "late cout " << i << "\n";
            (void)!::write(1, "late raw\n", 9);
        }
    }).detach();
}

RUNNER_CASE(pthread_exit_case) {
    std::printf("before pthread_exit\n");
    pthread_exit(nullptr);
}

RUNNER_CASE(quick_exit_zero) {
    std::printf("before quick_exit\n");
    std::quick_exit(0);
}

RUNNER_CASE(raw_write) {
    (void)!::write(1, "raw to fd 1\n", 12);
    (void)!::write(2, "raw to fd 2\n", 12);
}

// Numbers the runner writes afterwards must not take the locale's comma.
RUNNER_CASE(sets_locale) {
    CHECK(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr);
}

RUNNER_CASE(setvbuf_full) {
    static char buffer[BUFSIZ];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::printf("held in a buffer\n");
}

RUNNER_CASE(sync_off) {
    std::ios::sync_with_stdio(false);
    std::cout << "after sync off\n";
}

RUNNER_CASE(system_child) {
    CHECK(std::system("echo child now; (sleep 0.05; echo child late) &") == 0);
}

struct PrintsWhenDestroyed {
    const char* text;
    ~PrintsWhenDestroyed() { std::printf("%s", text); }
};

RUNNER_CASE(tls_dtor) {
    thread_local PrintsWhenDestroyed own{"tls dtor of the case thread\n"};
    (void)own.text;
    std::thread([] {
        thread_local PrintsWhenDestroyed child{"tls dtor of a child thread\n"};
        (void)child.text;
    }).join();
}

RUNNER_CASE(wide_output) {
    std::fwide(stdout, 1);
    std::wprintf(L"wprintf \u00e9\n");
    std::fputws(L"fputws\n", stdout);
    std::putwchar(L'w');
    std::putwchar(L'\n');
    std::wcout << L"wcout \u00fc" << std::endl;
    std::wcerr << L"wcerr\n";
}

RUNNER_CASE(zz_witness) {
    std::printf("witness printf\n");
    std::cout << "witness cout" << std::endl;
    std::fprintf(stderr, "witness stderr\n");
    std::cerr << "witness cerr\n";
    std::wprintf(L"witness wprintf\n");
    std::wcout << L"witness wcout" << std::endl;
    support::abort_with("witness failed");
}

}  // namespace
