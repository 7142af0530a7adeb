// The fixture linked statically: a backtrace still names the failing case
// with its source line, and a thread a case starts still writes into the
// case's buffer. Linked without the C library's __pthread_create, it says
// what the link lacks instead of failing in the first case.

#include <gtest/gtest.h>

#include <regex>

#include "helpers/process.hpp"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;

TEST(StaticLink, BacktracesAndThreadCaptureWork) {
    ProcessOptions options;
    options.env["RUNNER_BACKTRACE"] = "1";
    options.env["RUNNER_TEST_THREADS"] = std::nullopt;
    options.env["RUNNER_TEST_NOCAPTURE"] = std::nullopt;
    const auto r = run_process(RUNNER_FIXTURE_STATIC_PATH,
                               {"--test-threads", "2", "--show-output", "fail_message", "pass_thread_prints"}, options);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("stack backtrace:\n   0: (\\(anonymous namespace\\)::)?fail_message(\\(\\))? "
                                                    "at tests/runner_fixture.cpp:[0-9]+\n\n")))
        << r.out;
    EXPECT_NE(r.out.find("---- pass_thread_prints stdout ----\nfrom child thread\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test pass_thread_prints ... ok"), std::string::npos) << r.out;
}

TEST(StaticLink, WithoutPthreadCreateTheRunStopsWithWhatToAdd) {
    const auto run = run_process(RUNNER_FIXTURE_STATIC_BARE_PATH, {"pass_prints"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error: no case can run: this program is linked statically without the C library's `__pthread_create`; "
              "link it with `-Wl,-u,__pthread_create` (the CMake package's `caserunner_STATIC_LINK_OPTIONS` give "
              "`-static` with it)\n");
    // A listing needs no thread.
    const auto list = run_process(RUNNER_FIXTURE_STATIC_BARE_PATH, {"--list", "pass_prints"});
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_EQ(list.out, "pass_prints: test\n\n1 test, 0 benchmarks\n");
}

}  // namespace
