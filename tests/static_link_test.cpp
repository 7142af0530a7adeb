// The fixture linked statically: a backtrace still names the failing case
// with its source line, and a thread a case starts still writes into the
// case's buffer.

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

}  // namespace
