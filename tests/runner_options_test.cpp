// The runner's command line: splitting, validation order and messages,
// environment settings, and the help text laid out from the option table.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "runner/options/help.hpp"
#include "runner/options/options.hpp"
#include "caserunner/support/abort.hpp"

namespace {

using caserunner::HelpRequested;
using caserunner::OptionError;
using caserunner::ParsedOptions;
using caserunner::RunnerOptions;

using Env = std::map<std::string, std::string>;

// The program name goes in front because the parser expects it as the first word. The lookup reads
// the given map and not the process environment, so the caller's shell cannot change a result, and
// a missing key gives nullopt while an empty value counts as present. The words are views, so the
// text behind them has to live until the call returns.
ParsedOptions parse(std::vector<std::string_view> words, const Env& env = {}) {
    words.insert(words.begin(), "cli_parse");
    return caserunner::parse_runner_options(words, [&](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

// Turns any outcome into text, so that one comparison covers all three. The two tags in
// parentheses stand for a help request and for valid options, and a row that expects an error then
// shows in its failure message what came instead.
std::string error_of(const ParsedOptions& parsed) {
    if (const auto* error = std::get_if<OptionError>(&parsed)) return error->message;
    return std::holds_alternative<HelpRequested>(parsed) ? "(help)" : "(options)";
}

// Returns a copy, so it can be called on a temporary result. On a wrong outcome it records a
// failure and returns default options, which lets the calling test go on; an ASSERT macro could
// not be used here because it needs a function that returns void.
RunnerOptions options_of(const ParsedOptions& parsed) {
    if (const auto* options = std::get_if<RunnerOptions>(&parsed)) return *options;
    ADD_FAILURE() << "not options: " << error_of(parsed);
    return {};
}

// This opens the gate only together with -Z unstable-options on the command line; neither is
// enough without the other.
const Env kBootstrap = {{"RUNNER_BOOTSTRAP", "1"}};

// Without arguments and without environment settings, cases run and benchmarks do not. The time
// settings are an optional that stays empty until one of the two time flags is given.
TEST(RunnerOptions, Defaults) {
    const RunnerOptions o = options_of(parse({}));
    EXPECT_EQ(o.format, caserunner::ReportFormat::Pretty);
    EXPECT_EQ(o.color, caserunner::ColorMode::Auto);
    EXPECT_FALSE(o.no_capture);
    EXPECT_TRUE(o.filters.empty());
    EXPECT_EQ(o.ignored_mode, caserunner::IgnoredMode::Honour);
    EXPECT_FALSE(o.time_settings);
    EXPECT_TRUE(o.run_cases);
    EXPECT_FALSE(o.run_benchmarks);
    EXPECT_FALSE(o.list || o.exact || o.shuffle || o.fail_fast || o.show_output);
}

// After "--" every word is a filter, whatever it looks like: the names a
// registered test passes reach selection as names.
TEST(RunnerOptions, WordsAfterTheEndOfOptionsAreFilters) {
    // The first -- ends the options and is dropped, while the second is already a filter and stays
    // in the list. The --exact before it still applies. Had -q been read as an option, the format
    // would be terse.
    const RunnerOptions o = options_of(parse({"--exact", "--", "--list", "-q", "--", "--help"}));
    EXPECT_EQ(o.filters, (std::vector<std::string>{"--list", "-q", "--", "--help"}));
    EXPECT_TRUE(o.exact);
    EXPECT_FALSE(o.list);
    EXPECT_EQ(o.format, caserunner::ReportFormat::Pretty);
}

// The parser reports one error, the first it meets in a fixed order of steps: splitting the words,
// then the gate, then the values. The rows follow that order, and some combine two mistakes to pin
// down which one is reported.
TEST(RunnerOptions, ErrorsInValidationOrder) {
    struct Row {
        std::vector<std::string_view> words;
        Env env;
        std::string expected;
    };
    // The common ending of the messages for flags, options and formats that need the gate. The
    // refusal of -Z itself is worded differently and is written out in its row.
    const std::string gated = " is only accepted with -Z unstable-options on a development build";
    // An option that takes a value consumes the next word whatever it looks like, so --color
    // --list complains about the value --list. Two dashes are removed before the name is looked
    // up, so ---list is reported as -list. The gate checks its flags in an order of its own:
    // --ensure-time --report-time names report-time although it comes second. The seed
    // 18446744073709551616 is 2^64, one more than 64 bits hold. The long and short forms of one
    // option count as the same, so -q with --quiet is a repetition.
    const std::vector<Row> rows = {
        // splitting
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"-qx"}, {}, "Unrecognized option: 'x'"},
        {{"--x=1"}, {}, "Unrecognized option: 'x'"},
        {{"---list"}, {}, "Unrecognized option: '-list'"},
        {{"--List"}, {}, "Unrecognized option: 'List'"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"-Z"}, {}, "Argument to option 'Z' missing"},
        {{"--list=1"}, {}, "Option 'list' does not take an argument"},
        {{"--q=1"}, {}, "Option 'q' does not take an argument"},
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-Z", "unstable-options", "-Z", "unstable-options"}, kBootstrap, "Option 'Z' given more than once"},
        {{"--color", "always", "--color=never"}, {}, "Option 'color' given more than once"},
        // the gate
        {{"-Z", "unstable-options"}, {},
         "the option \"Z\" is only accepted on a development build, so -Z unstable-options is not available here"},
        {{"-Z", "bogus"}, kBootstrap, "Unrecognized option to `Z`"},
        {{"--fail-fast"}, {}, "the \"fail-fast\" flag" + gated},
        {{"--exclude-should-panic", "--fail-fast"}, {}, "the \"exclude-should-panic\" flag" + gated},
        {{"--force-run-in-process"}, {}, "the \"force-run-in-process\" flag" + gated},
        {{"--ensure-time", "--report-time"}, {}, "the \"report-time\" flag" + gated},
        {{"--shuffle"}, {}, "the \"shuffle\" flag" + gated},
        {{"--shuffle-seed", "1"}, {}, "the \"shuffle-seed\" option" + gated},
        {{"--format", "json"}, {}, "the \"json\" format" + gated},
        {{"--format", "junit"}, {}, "the \"junit\" format" + gated},
        // values
        {{"-Z", "unstable-options", "--shuffle-seed", "18446744073709551616"}, kBootstrap,
         "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
        {{"-Zunstable-options", "--shuffle-seed", ""}, kBootstrap,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
        {{"--ignored", "--include-ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "-4"}, {}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "+"}, {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--color", "ALWAYS"}, {}, "argument for --color must be auto, always, or never (was ALWAYS)"},
        {{"--color", "--list"}, {}, "argument for --color must be auto, always, or never (was --list)"},
        {{"--format="}, {}, "argument for --format must be pretty, terse, json or junit (was )"},
        // an earlier step wins over a later one
        {{"--format", "bogus", "--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--color", "x", "--ignored", "--include-ignored"}, {},
         "the options --include-ignored and --ignored are mutually exclusive"},
    };
    for (const Row& row : rows) {
        // The words are joined into one line and shown with a failed row, since the loop gives no
        // other hint of which row it was.
        std::string line;
        for (auto w : row.words) line += std::string(w) + " ";
        EXPECT_EQ(error_of(parse(row.words, row.env)), row.expected) << line;
    }
}

// Help is decided after splitting but before the gate and the values. So --fail-fast with -h and a
// bogus format still give help, while --help with an unknown option is an error, as the table
// above shows. One-letter names also work with two dashes and inside a group such as -qh.
TEST(RunnerOptions, HelpEndsTheParseOnceSplittingSucceeded) {
    for (std::vector<std::string_view> words :
         {std::vector<std::string_view>{"--help"}, {"-h"}, {"--h"}, {"-qh"}, {"--help", "--format", "bogus"},
          {"--fail-fast", "-h"}}) {
        EXPECT_EQ(error_of(parse(words)), "(help)");
    }
    // An empty vector is a program without arguments.
    EXPECT_TRUE(std::holds_alternative<RunnerOptions>(caserunner::parse_runner_options(std::vector<std::string_view>{})));
}

TEST(RunnerOptions, SplittingKeepsFreeArgumentsAndValues) {
    // A single dash and an empty word are not options and stay as filters. The x belongs to --skip
    // and must not turn up among the filters. The words after -- join the same list in order, so
    // the list and quiet settings stay untouched.
    const RunnerOptions o = options_of(parse({"a", "--skip", "x", "-", "", "--skip=y", "--", "--list", "-q"}));
    EXPECT_EQ(o.filters, (std::vector<std::string>{"a", "-", "", "--list", "-q"}));
    EXPECT_EQ(o.skip, (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(o.list);
    EXPECT_EQ(o.format, caserunner::ReportFormat::Pretty);

    EXPECT_EQ(options_of(parse({"-q"})).format, caserunner::ReportFormat::Terse);
    EXPECT_EQ(options_of(parse({"--q"})).format, caserunner::ReportFormat::Terse);
    // An explicit --format wins over -q, which chooses terse only when no format is given.
    EXPECT_EQ(options_of(parse({"-q", "--format", "pretty"})).format, caserunner::ReportFormat::Pretty);
    // A leading plus sign is accepted in a number, and so are leading zeros; the error table shows
    // that a minus sign or a plus without digits is not.
    EXPECT_EQ(options_of(parse({"--test-threads", "+4"})).test_threads, 4u);
    EXPECT_EQ(options_of(parse({"--test-threads=007"})).test_threads, 7u);
    EXPECT_EQ(options_of(parse({"--logfile", "out.log"})).logfile, "out.log");
    EXPECT_EQ(options_of(parse({"--color", "never"})).color, caserunner::ColorMode::Never);
    EXPECT_EQ(options_of(parse({"--include-ignored"})).ignored_mode, caserunner::IgnoredMode::Include);
    EXPECT_EQ(options_of(parse({"--ignored"})).ignored_mode, caserunner::IgnoredMode::Only);
    // Asking for benchmarks switches the cases off unless --test asks for them too.
    EXPECT_FALSE(options_of(parse({"--bench"})).run_cases);
    EXPECT_TRUE(options_of(parse({"--bench", "--test"})).run_cases);
    EXPECT_TRUE(options_of(parse({"--show-output", "--exact"})).show_output);

    // The seed is 2^64 - 1, the largest value that fits. The value of -Z may be attached to the
    // letter, and that of --format to an equals sign.
    const RunnerOptions gated = options_of(parse(
        {"-Zunstable-options", "--shuffle-seed", "18446744073709551615", "--fail-fast", "--format=json"}, kBootstrap));
    EXPECT_EQ(gated.shuffle_seed, 18446744073709551615u);
    // A seed alone does not set the shuffle flag; the two fields stay independent here.
    EXPECT_FALSE(gated.shuffle);
    EXPECT_TRUE(gated.fail_fast);
    EXPECT_EQ(gated.format, caserunner::ReportFormat::Json);
}

TEST(RunnerOptions, EnvironmentSettings) {
    // A switch in the environment is on for any value except 0, so an empty one turns it on. The
    // flag on the command line wins even over a 0. RUNNER_LIST_DETAILS and RUNNER_REQUIRE_MATCH
    // are checked for the same 1 and 0.
    EXPECT_TRUE(options_of(parse({}, {{"RUNNER_TEST_NOCAPTURE", ""}})).no_capture);
    EXPECT_FALSE(options_of(parse({}, {{"RUNNER_TEST_NOCAPTURE", "0"}})).no_capture);
    EXPECT_TRUE(options_of(parse({"--nocapture"})).no_capture);
    EXPECT_TRUE(options_of(parse({"--no-capture"}, {{"RUNNER_TEST_NOCAPTURE", "0"}})).no_capture);
    EXPECT_FALSE(options_of(parse({"--list"})).list_details);
    EXPECT_TRUE(options_of(parse({"--list"}, {{"RUNNER_LIST_DETAILS", "1"}})).list_details);
    EXPECT_FALSE(options_of(parse({"--list"}, {{"RUNNER_LIST_DETAILS", "0"}})).list_details);
    EXPECT_FALSE(options_of(parse({})).require_match);
    EXPECT_TRUE(options_of(parse({}, {{"RUNNER_REQUIRE_MATCH", "1"}})).require_match);
    EXPECT_FALSE(options_of(parse({}, {{"RUNNER_REQUIRE_MATCH", "0"}})).require_match);

    // Shuffle settings count only while the gate is open.
    const Env shuffle = {{"RUNNER_TEST_SHUFFLE", "1"}, {"RUNNER_TEST_SHUFFLE_SEED", "bogus"}};
    // The bogus seed is part of the check: once the gate is open, a seed that is not a number
    // aborts, so a normal result shows that the value was never parsed.
    const RunnerOptions closed = options_of(parse({}, shuffle));
    EXPECT_FALSE(closed.shuffle);
    EXPECT_FALSE(closed.shuffle_seed);
    // The bootstrap variable opens the gate even when its value is empty, and yes is as good as 1
    // for the shuffle switch. The map is not const because one entry is changed below, while the
    // seed of +9 stays for the check that the command line wins.
    Env open = {{"RUNNER_BOOTSTRAP", ""}, {"RUNNER_TEST_SHUFFLE", "yes"}, {"RUNNER_TEST_SHUFFLE_SEED", "+9"}};
    const RunnerOptions gated = options_of(parse({"-Z", "unstable-options"}, open));
    EXPECT_TRUE(gated.shuffle);
    EXPECT_EQ(gated.shuffle_seed, 9u);
    open["RUNNER_TEST_SHUFFLE"] = "0";
    EXPECT_FALSE(options_of(parse({"-Z", "unstable-options"}, open)).shuffle);
    // The command line wins over the environment.
    EXPECT_EQ(options_of(parse({"-Z", "unstable-options", "--shuffle-seed", "3"}, open)).shuffle_seed, 3u);

    // Time settings are read only with --report-time or --ensure-time.
    const Env times = {{"RUNNER_BOOTSTRAP", "1"}, {"RUNNER_TEST_TIME_UNIT", "100,100"},
                       {"RUNNER_TEST_TIME_DOCTEST", "+1,2"}, {"RUNNER_TEST_TIME_INTEGRATION", "bogus"}};
    // The integration value would abort the parse if it were read. Getting options back, with no
    // time settings in them, shows that the gate alone does not make the parser look at these
    // variables.
    EXPECT_FALSE(options_of(parse({"-Z", "unstable-options"}, times)).time_settings);
    // A copy without the malformed entry is needed from here on, because the time flags do read
    // the variables. With the entry gone, the integration limits show their defaults of 500 and
    // 1000.
    Env good = times;
    good.erase("RUNNER_TEST_TIME_INTEGRATION");
    const auto settings = options_of(parse({"-Z", "unstable-options", "--ensure-time"}, good)).time_settings;
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->fail_on_excess);
    // Equal warning and critical limits are allowed; a warning limit above the critical one
    // aborts.
    EXPECT_EQ(settings->unit.warn.count(), 100);
    EXPECT_EQ(settings->unit.critical.count(), 100);
    EXPECT_EQ(settings->integration.warn.count(), 500);
    EXPECT_EQ(settings->integration.critical.count(), 1000);
    EXPECT_EQ(settings->doc.warn.count(), 1);
    EXPECT_EQ(settings->doc.critical.count(), 2);
    // The two flags read the same variables and differ in this field: --report-time shows the
    // times but does not fail a case for them.
    EXPECT_FALSE(options_of(parse({"-Z", "unstable-options", "--report-time"}, good)).time_settings->fail_on_excess);

    // Every unsigned 64-bit millisecond count is held as it was given.
    const auto huge = options_of(parse({"-Z", "unstable-options", "--ensure-time"},
                                       {{"RUNNER_BOOTSTRAP", "1"}, {"RUNNER_TEST_TIME_UNIT", "1,18446744073709551615"},
                                        {"RUNNER_TEST_TIME_INTEGRATION", "9223372036854775808,18446744073709551615"}}))
                          .time_settings;
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->unit.warn.count(), 1u);
    EXPECT_EQ(huge->unit.critical.count(), 18446744073709551615u);
    EXPECT_EQ(huge->integration.warn.count(), 9223372036854775808u);
}

// Bad options come back as a value, but a malformed environment setting throws Abort, and this
// helper returns its message. A parse that returns at all, even with an option error, gives the
// fixed text. Other exceptions are not caught and fail the test that called it.
std::string abort_of(std::vector<std::string_view> words, const Env& env) {
    try {
        (void)parse(std::move(words), env);
    } catch (const caserunner::support::Abort& abort) {
        return abort.message();
    }
    return "(no abort)";
}

TEST(RunnerOptions, MalformedSettingsAbort) {
    // The time variables are read only with a time flag, so the rows about limits need these
    // words. The seed rows need just the open gate.
    const std::vector<std::string_view> timed = {"-Z", "unstable-options", "--report-time"};
    // Builds an environment with the gate open and one more setting, the one under test.
    const auto with = [](std::string name, std::string value) { return Env{{"RUNNER_BOOTSTRAP", "1"}, {name, value}}; };
    EXPECT_EQ(abort_of(timed, with("RUNNER_TEST_TIME_UNIT", "200,100")),
              "Test execution warn time should be less or equal to the critical time");
    // The value is split at its first comma only, so 1,2,3 gives 1 and the rest 2,3, and the
    // message quotes that rest as the part that is not a number.
    EXPECT_EQ(abort_of(timed, with("RUNNER_TEST_TIME_UNIT", "1,2,3")),
              "Duration value in variable RUNNER_TEST_TIME_UNIT is expected to be a number, but got 2,3");
    // Without a comma the message quotes the whole value and complains about the form, even though
    // 500 would be a valid number.
    EXPECT_EQ(abort_of(timed, with("RUNNER_TEST_TIME_INTEGRATION", "500")),
              "Duration variable RUNNER_TEST_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got 500");
    EXPECT_EQ(abort_of(timed, with("RUNNER_TEST_TIME_DOCTEST", "x,1")),
              "Duration value in variable RUNNER_TEST_TIME_DOCTEST is expected to be a number, but got x");
    EXPECT_EQ(abort_of({"-Z", "unstable-options"}, with("RUNNER_TEST_SHUFFLE_SEED", "-1")),
              "RUNNER_TEST_SHUFFLE_SEED is `-1`, should be a number.");
    // Settings are quoted with their control characters escaped.
    EXPECT_EQ(abort_of({"-Z", "unstable-options"}, with("RUNNER_TEST_SHUFFLE_SEED", "1\nerror: x")),
              "RUNNER_TEST_SHUFFLE_SEED is `1\\u{a}error: x`, should be a number.");
    EXPECT_EQ(abort_of(timed, with("RUNNER_TEST_TIME_UNIT", "\x1b[2J")),
              "Duration variable RUNNER_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got \\u{1b}[2J");
    EXPECT_EQ(abort_of(timed, with("RUNNER_TEST_TIME_UNIT", "1,\t")),
              "Duration value in variable RUNNER_TEST_TIME_UNIT is expected to be a number, but got \\u{9}");
}

// The test drivers' sharding protocol, under its own names or the GTEST_
// ones, and XML_OUTPUT_FILE; empty values count as unset.
TEST(RunnerOptions, ShardingAndXmlOutputSettings) {
    // The expected shard for one environment; status stays empty when no status file is named.
    struct Row {
        Env env;
        std::size_t index, total;
        std::optional<std::string> status;
    };
    // The names are taken in pairs and not mixed: with both pairs set, index and total come from
    // the TEST_ one, and only when its values are empty does the GTEST_ pair count. A total of 1
    // still gives a shard, so sharding being in use is kept apart from there being several shards.
    const Row rows[] = {
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}}, 2, 3, std::nullopt},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "0"}, {"TEST_SHARD_STATUS_FILE", "/s"}}, 0, 3, "/s"},
        {{{"GTEST_TOTAL_SHARDS", "4"}, {"GTEST_SHARD_INDEX", "1"}}, 1, 4, std::nullopt},
        // The driver's own names win over the GTEST_ pair.
        {{{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}, {"GTEST_TOTAL_SHARDS", "5"}, {"GTEST_SHARD_INDEX", "4"}},
         1, 2, std::nullopt},
        {{{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", ""}, {"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "0"}},
         0, 2, std::nullopt},
        {{{"TEST_TOTAL_SHARDS", "1"}, {"TEST_SHARD_INDEX", "0"}}, 0, 1, std::nullopt},
    };
    for (const Row& row : rows) {
        const RunnerOptions o = options_of(parse({}, row.env));
        // The check has to stop the test here because the lines below dereference the optional.
        // The label is the first variable name of the row in map order.
        ASSERT_TRUE(o.shard) << row.env.begin()->first;
        EXPECT_EQ(o.shard->index, row.index);
        EXPECT_EQ(o.shard->total, row.total);
        EXPECT_EQ(o.shard->status_file, row.status);
    }
    EXPECT_FALSE(options_of(parse({})).shard);
    // A status file alone does not switch sharding on; that takes an index and a total.
    EXPECT_FALSE(options_of(parse({}, {{"TEST_SHARD_STATUS_FILE", "/s"}})).shard);
    EXPECT_FALSE(options_of(parse({}, {{"TEST_TOTAL_SHARDS", ""}})).shard);
    EXPECT_EQ(options_of(parse({}, {{"XML_OUTPUT_FILE", "/out/test.xml"}})).xml_output_file, "/out/test.xml");
    EXPECT_FALSE(options_of(parse({}, {{"XML_OUTPUT_FILE", ""}})).xml_output_file);
    EXPECT_EQ(options_of(parse({}, {{"RUNNER_SKIP_EXIT_CODE", "77"}})).skip_exit_code, 77);
    EXPECT_FALSE(options_of(parse({}, {})).skip_exit_code);

    // Half a pair is an error and not a default, and the message names the variable that is
    // missing from the pair in use. Indexes count from 0, so with 3 shards the highest is 2 and an
    // index of 3 is refused. The newline after x comes back escaped.
    const std::pair<Env, std::string> malformed[] = {
        {{{"TEST_TOTAL_SHARDS", "3"}}, "TEST_TOTAL_SHARDS is set, but TEST_SHARD_INDEX is not."},
        {{{"GTEST_SHARD_INDEX", "0"}}, "GTEST_SHARD_INDEX is set, but GTEST_TOTAL_SHARDS is not."},
        {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}}, "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "-2"}, {"TEST_SHARD_INDEX", "0"}},
         "TEST_TOTAL_SHARDS is `-2`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
         "TEST_SHARD_INDEX is `3`, should be a whole number below TEST_TOTAL_SHARDS (3)."},
        {{{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "x\n"}},
         "GTEST_SHARD_INDEX is `x\\u{a}`, should be a whole number below GTEST_TOTAL_SHARDS (2)."},
    };
    // No option words are given: these settings are read in an ordinary run, without the gate.
    for (const auto& [env, message] : malformed) EXPECT_EQ(abort_of({}, env), message);
    // The limits follow from what a process can return: an exit status has eight bits, so 256
    // would arrive as 0, and 0 already means success.
    for (const char* code : {"0", "256", "-1", "x"})
        EXPECT_EQ(abort_of({}, {{"RUNNER_SKIP_EXIT_CODE", code}}),
                  std::string("RUNNER_SKIP_EXIT_CODE is `") + code + "`, should be a whole number from 1 to 255.");
}

// The included file has to consist of string literals, which become the initializer of this
// constant; the semicolon after the include ends the declaration. Its text starts right after the
// usage line, because that line contains the program name and is put in front by the test.
const char* const kHelpAfterUsage =
#include "runner_help.golden"
    ;

// The program name appears in the usage line just as it was passed, with its directories, so the
// second call compares that first line alone.
TEST(RunnerHelp, WholeTextIsLaidOutFromTheOptionTable) {
    EXPECT_EQ(caserunner::runner_help_text("cli_parse"), std::string("Usage: cli_parse [OPTIONS] [FILTERS...]") + kHelpAfterUsage);
    const std::string other = caserunner::runner_help_text("/some/path/x");
    EXPECT_EQ(other.substr(0, other.find('\n')), "Usage: /some/path/x [OPTIONS] [FILTERS...]");
    // The parser accepts --nocapture as another spelling of --no-capture, but the help does not
    // mention it. The listed spelling has a dash in the middle, so it does not match this search.
    EXPECT_EQ(other.find("nocapture"), std::string::npos);
}

}  // namespace

namespace {

// Inputs far beyond what anyone types: a clear result, never a crash.
TEST(RunnerOptions, HostileInputs) {
    // These strings are named locals because the words passed to the parser are views into them.
    const std::string huge(1 << 20, 'x');
    const std::string bytes = "\xFF\xFE";
    // The 100,000 short filters are followed by the long one, the two bytes that are not UTF-8 and
    // an empty one, hence 100,003 in all. The long one is at index 100,000, and its size shows
    // that it was not cut.
    std::vector<std::string_view> filters(100'000, "f");
    filters.push_back(huge);
    filters.push_back(bytes);
    filters.push_back("");
    const RunnerOptions many = options_of(parse(filters));
    EXPECT_EQ(many.filters.size(), 100'003u);
    EXPECT_EQ(many.filters[100'000].size(), huge.size());
    EXPECT_EQ(options_of(parse({"--skip", huge, "--logfile", huge})).skip.front().size(), huge.size());
    // The message quotes the rejected value in full; the other 65 characters are its fixed text,
    // from argument to the closing parenthesis. Comparing sizes avoids printing a megabyte when
    // the check fails.
    EXPECT_EQ(error_of(parse({"--format", huge})).size(), huge.size() + 65);
    // Option errors repeat the value byte for byte, unlike the messages about environment
    // settings, which escape control characters.
    EXPECT_EQ(error_of(parse({"--color", bytes})), "argument for --color must be auto, always, or never (was \xFF\xFE)");
    // The message for a bad number gives the reason but not the value, so its length does not grow
    // with the input.
    EXPECT_EQ(error_of(parse({"--test-threads", huge})),
              "argument for --test-threads must be a number > 0 (error: invalid digit found in string)");
    EXPECT_EQ(error_of(parse({"--" + huge})), "Unrecognized option: '" + huge + "'");
}

}  // namespace
