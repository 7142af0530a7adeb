// cli_parse end to end for its own command line: help, option errors and
// aborts on the main thread.

#include <gtest/gtest.h>

#include <regex>

#include "helpers/process.hpp"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;

// The preprocessor pastes the golden file in as the initializer, so that file must itself hold a
// valid C++ string literal.
const char* const kHelpAfterUsage =
#include "runner_help.golden"
    ;

// Help wins over the invalid --format value that follows it, and it also works when bundled with
// another short flag, as in -qh. The program name is printed just as the program was started, with
// its path.
TEST(RunnerCli, HelpGoesToStdoutWithTheProgramName) {
    for (const char* flag : {"--help", "-h", "-qh"}) {
        const auto r = run_process(CLI_PARSE_PATH, {flag, "--format", "bogus"});
        EXPECT_EQ(r.exit_code, 0) << flag;
        EXPECT_EQ(r.out, std::string("Usage: ") + CLI_PARSE_PATH + " [OPTIONS] [FILTERS...]" + kHelpAfterUsage);
        EXPECT_EQ(r.err, "");
    }
}

// An unrecognized option is reported even when --help follows, so help does not hide it.
TEST(RunnerCli, OptionErrorsPrintOneLineAndExit101) {
    const auto r = run_process(CLI_PARSE_PATH, {"--bogus", "--help"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: Unrecognized option: 'bogus'\n");

    // Typed input is named whole and shown safely: characters, not bytes;
    // control characters as \u{...}; invalid UTF-8 repaired.
    const std::vector<std::pair<std::vector<std::string>, std::string>> shown = {
        {{"-\xc3\xa9"}, "error: Unrecognized option: '\xc3\xa9'\n"},
        {{"-q\xc3\xa9"}, "error: Unrecognized option: '\xc3\xa9'\n"},
        {{"-\xe2\x82\xac"}, "error: Unrecognized option: '\xe2\x82\xac'\n"},
        {{"-\xff"}, "error: Unrecognized option: '\xef\xbf\xbd'\n"},
        {{"--x\nerror: forged"}, "error: Unrecognized option: 'x\\u{a}error: forged'\n"},
        {{"--color", "\x1b[31m"}, "error: argument for --color must be auto, always, or never (was \\u{1b}[31m)\n"},
    };
    // Settings that are not valid UTF-8 count as absent.
    ProcessOptions bad_settings;
    bad_settings.env["RUNNER_TEST_THREADS"] = "\xff";
    bad_settings.env["RUNNER_TEST_NOCAPTURE"] = "\xff";
    // The invalid bytes must not stop the run: it has to finish with exit code 0 and an empty
    // stderr, as if neither variable had been set.
    const auto absent = run_process(CLI_PARSE_PATH, {"-q", "parse_send"}, bad_settings);
    EXPECT_EQ(absent.exit_code, 0);
    EXPECT_EQ(absent.err, "");
    for (const auto& [args, err] : shown) {
        const auto e = run_process(CLI_PARSE_PATH, args);
        EXPECT_EQ(e.exit_code, 101);
        EXPECT_EQ(e.err, err);
    }

    ProcessOptions no_bootstrap;
    // Without a value for this variable -Z is refused. The next test sets it to 1 and gets past
    // this check.
    no_bootstrap.env["RUNNER_BOOTSTRAP"] = std::nullopt;
    const auto z = run_process(CLI_PARSE_PATH, {"-Z", "unstable-options"}, no_bootstrap);
    EXPECT_EQ(z.exit_code, 101);
    EXPECT_EQ(z.err,
              "error: the option \"Z\" is only accepted on a development build, so -Z unstable-options is not "
              "available here\n");
}

// The setting needs two numbers separated by a comma and gets only one. --report-time is what
// brings the time settings into play, and the abort comes before anything reaches stdout.
TEST(RunnerCli, AMalformedSettingAbortsTheMainThread) {
    ProcessOptions env;
    env.env["RUNNER_BOOTSTRAP"] = "1";
    env.env["RUNNER_TEST_TIME_UNIT"] = "5";
    const auto r = run_process(CLI_PARSE_PATH, {"-Z", "unstable-options", "--report-time"}, env);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    // The thread id and the line and column in the source vary, so they are matched as digits.
    // regex_match must cover the whole text, so extra output on stderr fails the test too.
    const std::regex report(
        "\nthread 'main' \\([0-9]+\\) panicked at src/runner/options/options\\.cpp:[0-9]+:[0-9]+:\n"
        "Duration variable RUNNER_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 5\n"
        "note: run with `RUNNER_BACKTRACE=1` environment variable to display a backtrace\n");
    EXPECT_TRUE(std::regex_match(r.err, report)) << r.err;
}

}  // namespace
