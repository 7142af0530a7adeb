// trelk_parse end to end: streams, exit statuses, and failed writes.

#include <gtest/gtest.h>

#include "trelk/records.hpp"
#include "helpers/process.hpp"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;
using testing_support::StdoutMode;

// Runs the same parser inside the test, so callers compare streams and exit status without
// repeating the help wording. The words must be ones the parser answers with an error, which is
// also how it hands back requested help.
std::string help_of(std::vector<std::string_view> words) {
    // The parser expects the program name first, while the arguments given to run_process leave it
    // out: {"live"} becomes {"trelk", "live"}.
    words.insert(words.begin(), "trelk");
    return trelk::Cli::parse_command_line(words).error().text();
}

TEST(Inspector, ParsedCommandGoesToStdout) {
    const auto r = run_process(TRELK_PARSE_PATH, {"ask", "target", "from"});
    EXPECT_EQ(r.exit_code, 0);
    // The command typed as ask is printed as a Send record.
    EXPECT_EQ(r.out, "Send { target: \"target\", from: \"from\" }\n");
    EXPECT_EQ(r.err, "");
}

TEST(Inspector, RequestedHelpGoesToStdoutWithSuccess) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}, {"help", "live"}, {"live", "start", "-h"}}) {
        const auto r = run_process(TRELK_PARSE_PATH, args);
        EXPECT_EQ(r.exit_code, 0);
        // These are views into args, so args has to outlive the help_of call below.
        std::vector<std::string_view> words(args.begin(), args.end());
        EXPECT_EQ(r.out, help_of(words));
        EXPECT_EQ(r.err, "");
    }
}

TEST(Inspector, HelpForAnEmptyCommandGoesToStderrAsAnError) {
    // The first element spells out its type because the list's element type is deduced from it; a
    // bare {"live"} offers nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"live"}}) {
        const auto r = run_process(TRELK_PARSE_PATH, args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        std::vector<std::string_view> words(args.begin(), args.end());
        EXPECT_EQ(r.err, help_of(words));
    }
}

TEST(Inspector, ParseErrorsGoToStderr) {
    const auto r = run_process(TRELK_PARSE_PATH, {"foobar"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: unrecognized command 'foobar'\n\nUsage: trelk [COMMAND]\n\nFor more information, try 'trelk "
              "--help'.\n");
    // The byte FF cannot occur in UTF-8. The message shows U+FFFD in its place, encoded as EF BF
    // BD.
    const auto bytes = run_process(TRELK_PARSE_PATH, {"send", "t\xFF", "f"});
    EXPECT_EQ(bytes.exit_code, 2);
    EXPECT_EQ(bytes.out, "");
    EXPECT_EQ(bytes.err,
              "error: the value for '<TARGET>' is not valid UTF-8: 't\xEF\xBF\xBD'\n\nUsage: trelk send <TARGET> "
              "<FROM>\n\nFor more information, try 'trelk send --help'.\n");
}

// Control characters in what the user typed cannot forge a line or drive the
// terminal: the error text writes them as \u{...}.
TEST(Inspector, ControlCharactersInErrorsAreShownEscaped) {
    // Printed raw, the line feed would start a second line reading "error: forged".
    const auto forged = run_process(TRELK_PARSE_PATH, {"list", "x\nerror: forged"});
    EXPECT_EQ(forged.exit_code, 2);
    EXPECT_EQ(forged.err,
              "error: unexpected argument 'x\\u{a}error: forged'\n\n  tip: 'trelk list' takes no arguments\n\nUsage: "
              "trelk list\n\nFor more information, try 'trelk list --help'.\n");
    const auto coloured = run_process(TRELK_PARSE_PATH, {"\x1b[31mred\xc2\x9b\x7f\t"});
    EXPECT_EQ(coloured.err,
              "error: unrecognized command '\\u{1b}[31mred\\u{9b}\\u{7f}\\u{9}'\n\nUsage: trelk [COMMAND]\n\nFor more "
              "information, try 'trelk --help'.\n");
    // The leading dash makes this an unexpected argument, and the tip repeats it twice, so each
    // copy needs escaping.
    const auto tip = run_process(TRELK_PARSE_PATH, {"live", "pulse-wait", "-\r5"});
    EXPECT_EQ(tip.err,
              "error: unexpected argument '-\\u{d}5'\n\n  tip: to pass '-\\u{d}5' as a value, use '-- -\\u{d}5'\n\nUsage: "
              "trelk live pulse-wait <SECONDS>\n\nFor more information, try 'trelk live pulse-wait --help'.\n");
    const auto dash = run_process(TRELK_PARSE_PATH, {"-", "x"});
    EXPECT_EQ(dash.exit_code, 2);
    EXPECT_EQ(dash.err, "error: unexpected argument '-'\n\nUsage: trelk [COMMAND]\n\nFor more information, try 'trelk --help'.\n");
    // The one-line rendering already escapes, and keeps what was typed.
    const std::vector<std::string_view> words = {"trelk", "\x1b"};
    EXPECT_EQ(trelk::Cli::parse_command_line(words).error().render(),
              "ParseError { kind: InvalidSubcommand, context: { invalid_subcommand: \"\\u{1b}\", usage: \"trelk "
              "[COMMAND]\" }, message: \"unrecognized command '\\u{1b}'\" }");
}

// Status 1 marks a failed write and keeps it apart from the 2 of a rejected command line.
TEST(Inspector, AFailedWriteIsReported) {
    ProcessOptions full;
    full.stdout_mode = StdoutMode::DevFull;
    const auto r = run_process(TRELK_PARSE_PATH, {"list"}, full);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: cannot write to standard output: No space left on device\n");

    ProcessOptions closed;
    closed.stdout_mode = StdoutMode::ClosedPipe;
    const auto p = run_process(TRELK_PARSE_PATH, {"--help"}, closed);
    // By default SIGPIPE kills a process that writes to a pipe without a reader. Signal 0 shows
    // the program survived to report the error itself.
    EXPECT_EQ(p.signal, 0);
    EXPECT_EQ(p.exit_code, 1);
    EXPECT_EQ(p.err, "error: cannot write to standard output: Broken pipe\n");
}

}  // namespace
