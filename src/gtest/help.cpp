// The help of a GoogleTest program on the front-end (--help, --gtest_help,
// and an unknown --gtest_ flag, as GoogleTest answers one): GoogleTest's
// flags and what each does here, then the runner's options and settings.
#include <string>

#include "gtest/flags.hpp"

namespace caserunner::gtest {

// The text is one constant: no flag, setting or processor count is read to build it, so two calls
// return equal strings, each owned by its caller. The defaults, ranges and accepted values it
// names (a seed from 1 to 99999, the 60 seconds before a long test is noted, the three worker
// start modes) are therefore copies. Whoever changes such a value, or adds a flag, option or
// setting, has to change the wording here as well, since nothing in this function ties the two
// together.
std::string help_text() {
    // In a raw string literal, line breaks, quotes and backslashes come out exactly as typed, and
    // a closing parenthesis directly followed by a double quote ends the text, so that pair must
    // not appear inside it. The first line starts right after the opening parenthesis, so no blank
    // line is printed before it, and the break before the closing one gives the output its final
    // newline. Alignment is by spaces: a setting has room for 27 characters before its
    // description, which RUNNER_TEST_TIMEOUT=SECONDS fills exactly; the longer
    // RUNNER_WORKER_START=auto|fork|anew puts its description on the next line.
    return R"(This program runs tests written with GoogleTest on caserunner's GoogleTest
front-end: by default each test runs in a worker process, one worker per
processor, and the console, the report files and the exit status (0 or 1)
are GoogleTest's. A flag can also be set by its environment variable, in
upper case (--gtest_color=no or GTEST_COLOR=no); the command line wins.

Selecting tests:
  --gtest_list_tests
      List the tests instead of running them. With --gtest_output, also
      write the listing as an XML or JSON document, with each test's file
      and line.
  --gtest_filter=POSITIVE_PATTERNS[-NEGATIVE_PATTERNS]
      Run only the tests whose full name (Suite.Name) matches a positive
      pattern and no negative one. '*' matches any text, '?' any one
      character, ':' separates patterns.
  --gtest_also_run_disabled_tests
      Run the DISABLED_ tests too.

Running tests:
  --gtest_repeat=COUNT
      Run the selection COUNT times (a negative COUNT: until a repetition
      fails).
  --gtest_shuffle
      Run the tests in a random order, each repetition in another.
  --gtest_random_seed=NUMBER
      The seed of that order, from 1 to 99999 (0: one from the clock).
  --gtest_fail_fast
      Start no test after the first failure.
  --gtest_death_test_style=(fast|threadsafe)
      How death tests run: forked from the process running the test, or
      in the program started again.
  --gtest_recreate_environments_when_repeating, --gtest_break_on_failure,
  --gtest_throw_on_failure, --gtest_catch_exceptions, --gtest_print_utf8,
  --gtest_stack_trace_depth, --gtest_show_internal_stack_frames,
  --gtest_install_failure_signal_handler, --gtest_stream_result_to,
  --gtest_flagfile, --gtest_death_test_use_fork
      Accepted and ignored: exceptions are always caught, and a crash is
      always its test's failure.

Output:
  --gtest_color=(yes|no|auto)
      GoogleTest's colours: always, never, or when standard output is a
      terminal (the default).
  --gtest_brief=1
      Print only the failures and the summary.
  --gtest_print_time=0
      Leave out the time of each test.
  --gtest_output=(xml|json)[:DIRECTORY_PATH/|:FILE_PATH]
      Also write GoogleTest's XML or JSON document: to FILE_PATH, to a file
      named after the program in DIRECTORY_PATH, or to test_detail.xml (or
      .json). Missing directories are made. XML_OUTPUT_FILE names the XML
      file too.

The runner's options, beside the flags:
  --test-threads N
      How many tests run at once (default: one per processor).
  --no-capture
      Let the tests write to the terminal as they run instead of showing
      each test's output in its block.
  --format pretty|terse, -q/--quiet
      The runner's own console report instead of GoogleTest's.
  --skip FILTER
      Leave out the tests whose names contain FILTER.
  --help, -h, --gtest_help
      This help.

Settings, from the environment:
  RUNNER_TEST_THREADS=N       as --test-threads
  RUNNER_ISOLATION=thread     run the tests on threads of one process instead
                              of in worker processes (one at a time unless
                              --test-threads says more)
  RUNNER_TEST_TIMEOUT=SECONDS a test still running after SECONDS fails and
                              is stopped. Without it a test never times out,
                              and one running for over a minute is noted:
                              "[ RUNNING  ] Suite.Name has been running for over 60 seconds"
  RUNNER_WORKER_START=auto|fork|anew
                              how worker processes start: forked, or the
                              program started again (the default forks
                              unless main started threads before the run)
  RUNNER_TIMINGS=PATH         keep each test's time in PATH between runs and
                              start the longest first
  RUNNER_SKIP_EXIT_CODE=N     the exit status of a run whose tests were all
                              skipped or disabled
  RUNNER_TMPDIR=PATH          where the run's directories are made
  RUNNER_BACKTRACE=1          show the call stack of a test that crashes
  GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX (or TEST_TOTAL_SHARDS,
  TEST_SHARD_INDEX)           run one shard of the tests

The README of caserunner describes each of these in full.
)";
}

}  // namespace caserunner::gtest
