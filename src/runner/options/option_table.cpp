/*
 * Keeps the runner's options in one constant array and hands it out as a span. The command line
 * parser searches the array by long name or letter and uses the position of the match as its key
 * for what was given. It looks positions up afresh for a parse, so entries can move without
 * breaking it, but the order decides the help listing and which of several repeated options is
 * reported first. Two long help texts stand apart from the array to keep its rows readable.
 */
#include "runner/options/option_table.hpp"

namespace caserunner {
namespace {

// The three variables named here are read for --ensure-time too, so a change to their names or
// format has to reach both texts and the parser.
constexpr std::string_view kReportTimeHelp =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`RUNNER_TEST_TIME_UNIT`, `RUNNER_TEST_TIME_INTEGRATION` and\n"
    "`RUNNER_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

// Only the second number matters to this option's verdict: with `500,2000` the limit is 2000
// milliseconds.
constexpr std::string_view kEnsureTimeHelp =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`RUNNER_TEST_TIME_UNIT`, `RUNNER_TEST_TIME_INTEGRATION` and\n"
    "`RUNNER_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

// The trailing booleans are positional: gated, repeatable, listed. Thus `false, false, false` on
// nocapture means ungated, single use and hidden from help. A non-empty value name is what makes
// an option take a value, so -Z carries one although it has no long name. The parser tests the
// gate by option name, so a new gated entry needs a check there as well.
constexpr OptionSpec kOptions[] = {
    {0, "include-ignored", "", "Run ignored and not ignored tests"},
    {0, "ignored", "", "Run only ignored tests"},
    {0, "force-run-in-process", "", "Run every case inside the runner's own process", true},
    {0, "exclude-should-panic", "", "Excludes tests marked as should_panic", true},
    {0, "test", "", "Run tests and not benchmarks"},
    {0, "bench", "", "Run benchmarks instead of tests"},
    {0, "list", "", "List all tests and benchmarks"},
    {0, "fail-fast", "", "Don't start new tests after the first failure", true},
    {'h', "help", "", "Display this message"},
    {0, "logfile", "PATH", "Write logs to the specified file (deprecated)"},
    {0, "no-capture", "", "don't capture stdout/stderr of each task, allow printing directly"},
    {0, "test-threads", "n_threads", "Number of threads used for running tests in parallel"},
    {0, "skip", "FILTER", "Skip tests whose names contain FILTER (this flag can be used multiple times)", false,
     true},
    {'q', "quiet", "", "Display one character per test instead of one line. Alias to --format=terse"},
    {0, "exact", "", "Exactly match filters rather than by substring"},
    {0, "color", "auto|always|never",
     "Configure coloring of output:\n"
     "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "always = always colorize output;\n"
     "never  = never colorize output;"},
    {0, "format", "pretty|terse|json|junit",
     "Configure formatting of output:\n"
     "pretty = Print verbose output;\n"
     "terse  = Display one character per test;\n"
     "json   = Output a json document;\n"
     "junit  = Output a JUnit document"},
    {0, "show-output", "", "Show captured stdout of successful tests"},
    {'Z', "", "unstable-options",
     "Enable options meant for development builds only:\n"
     "unstable-options = Allow use of experimental features"},
    {0, "report-time", "", kReportTimeHelp, true},
    {0, "ensure-time", "", kEnsureTimeHelp, true},
    {0, "shuffle", "", "Run tests in random order", true},
    {0, "shuffle-seed", "SEED", "Run tests in random order; seed the random number generator with SEED", true},
    {0, "nocapture", "", "Deprecated, use `--no-capture`", false, false, false},
    {0, "isolation", "thread|process", "Run the cases on threads of one worker process, or one at a time in each of several", true, false, false},
};

}  // namespace

// The span views static storage, so it and references to its entries stay valid for the whole run.
std::span<const OptionSpec> option_table() noexcept { return kOptions; }

}  // namespace caserunner
