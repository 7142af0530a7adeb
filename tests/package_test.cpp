// The runner as a package: installed to a temporary prefix, taken up by the
// example project with find_package, its cases discovered as CTest tests;
// and the discovery script on names with blanks, quotes, `::` and control
// characters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/e2e_checks.hpp"
#include "helpers/gtest_console.hpp"
#include "helpers/normalize.hpp"
#include "helpers/process.hpp"
#include "helpers/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;

// A directory of its own for each test, removed with everything in it.
class TemporaryDirectory : public testing_support::TemporaryDirectory {
public:
    TemporaryDirectory() : testing_support::TemporaryDirectory("case_runner_package") {}
};

// A nonzero exit is recorded with EXPECT_EQ, so the test goes on and the caller still gets the
// output to check. The failure message shows only the first argument, and front() on an empty
// vector would be undefined, hence the empty() guard. Runs that should exit nonzero call
// run_process directly instead.
ProcessResult run_checked(const std::string& program, const std::vector<std::string>& args) {
    ProcessOptions options;
    options.timeout = std::chrono::minutes(5);
    ProcessResult result = run_process(program, args, options);
    EXPECT_EQ(result.exit_code, 0) << program << " " << (args.empty() ? "" : args.front()) << "\n"
                                   << result.out << result.err;
    return result;
}

// A file that cannot be opened yields an empty string rather than an error, so a missing output
// shows up as a failed comparison with the expected text.
std::string read_file(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Package, TheExampleBuildsAgainstTheInstalledPackageAndRunsUnderCTest) {
    // Declared first so that it is destroyed last: the prefix and the build tree below both lie
    // inside it.
    const TemporaryDirectory temporary;
    const fs::path prefix = temporary.path() / "prefix";
    const fs::path build = temporary.path() / "build";
    run_checked(CMAKE_COMMAND, {"--install", PROJECT_BINARY_DIR, "--prefix", prefix.string()});
    // A plain install leaves out rules marked EXCLUDE_FROM_ALL, so the component is also asked for
    // by name, which installs it either way.
    run_checked(CMAKE_COMMAND, {"--install", PROJECT_BINARY_DIR, "--prefix", prefix.string(), "--component", "programs"});
    for (const char* installed : {"bin/cli_parse", "bin/trelk_parse", "include/caserunner/cases.hpp",
                                  "lib/cmake/caserunner/caserunner-config.cmake",
                                  "lib/cmake/caserunner/caserunner-config-version.cmake"})
        EXPECT_TRUE(fs::exists(prefix / installed)) << installed;

    // CMAKE_PREFIX_PATH is what leads find_package to the temporary prefix. The macros are string
    // literals joined to the option text at compile time, so flags with blanks between them stay
    // one argument.
    run_checked(CMAKE_COMMAND, {"-S", std::string(PROJECT_SOURCE_DIR) + "/examples/adopter", "-B", build.string(),
                                "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
                                "-DCMAKE_CXX_FLAGS=" CXX_FLAGS, "-DCMAKE_BUILD_TYPE=" BUILD_TYPE});
    run_checked(CMAKE_COMMAND, {"--build", build.string()});

    // The order matters as much as the names: the CTest numbers checked further down follow it,
    // with adds_up as #1, greets_by_name as #2 and zero_is_below<3> as #10.
    EXPECT_EQ(run_checked((build / "adopter_cases").string(), {"--list", "--format", "terse"}).out,
              "adds_up: test\ngreets_by_name: test\ntalks_to_the_network: test\nuses_the_vocabulary: test\n"
              "validates_input: test\nwaits_for_a_display: test\nwords_in::empty: test\nwords_in::two: test\n"
              "writes_a_journal: test\nzero_is_below<3>: test\n");

    ProcessOptions options;
    options.timeout = std::chrono::minutes(2);
    // Each case in a worker process of its own ends as on threads, with a
    // directory of its own either way.
    const auto outcomes = [&](const char* isolation) {
        // A copy, so that the environment set for one isolation mode reaches neither the other
        // mode nor the CTest run that uses options later.
        ProcessOptions isolated = options;
        isolated.env["RUNNER_ISOLATION"] = isolation;
        isolated.env["RUNNER_TEST_THREADS"] = "2";
        const ProcessResult run = run_process((build / "adopter_cases").string(), {}, isolated);
        // 101 is the expected exit code because one case, greets_by_name, fails on purpose in both
        // modes.
        EXPECT_EQ(run.exit_code, 101) << isolation << "\n" << run.out << run.err;
        std::vector<std::string> lines;
        // Only lines that both start with "test " and hold " ... " are kept, such as "test adds_up
        // ... ok"; the rest of the output may differ between the modes.
        for (const std::string& line : testing_support::lines_of(run.out))
            if (line.starts_with("test ") && line.find(" ... ") != std::string::npos) lines.push_back(line);
        // Two cases run at a time and may finish in either order, so the lines are sorted before
        // the two modes are compared.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> on_threads = outcomes("thread");
    EXPECT_EQ(on_threads.size(), 10u);
    // Comparing the modes with each other would also pass if both were wrong in the same way; the
    // count and this known verdict tie the thread run to fixed values first.
    EXPECT_NE(std::find(on_threads.begin(), on_threads.end(), "test adds_up ... ok"), on_threads.end());
    EXPECT_EQ(outcomes("process"), on_threads);

    // greets_by_name makes CTest exit nonzero, so this goes through run_process and not
    // run_checked.
    const ProcessResult ctest = run_process(CTEST_COMMAND, {"--test-dir", build.string()}, options);
    EXPECT_NE(ctest.exit_code, 0) << "one case fails";
    // CTest fills the space after a name with dots. A pass follows them after three blanks, while
    // other verdicts follow directly behind three asterisks, which the patterns have to escape.
    const std::regex passed(R"(Test +#1: adds_up \.+   Passed)");
    const std::regex failed(R"(Test +#2: greets_by_name \.+\*\*\*Failed)");
    const std::regex skipped(R"(Test +#3: talks_to_the_network \.+\*\*\*Skipped)");
    EXPECT_TRUE(std::regex_search(ctest.out, passed)) << ctest.out;
    EXPECT_TRUE(std::regex_search(ctest.out, failed)) << ctest.out;
    EXPECT_TRUE(std::regex_search(ctest.out, skipped)) << ctest.out;
    EXPECT_TRUE(std::regex_search(ctest.out, std::regex(R"(Test +#6: waits_for_a_display \.+\*\*\*Skipped)")))
        << ctest.out;
    // These names go into the pattern unescaped, which works because colons, underscores and angle
    // brackets have no special meaning there. A name with a dot or a parenthesis would need
    // escaping.
    for (const char* passing : {"#4: uses_the_vocabulary", "#5: validates_input", "#7: words_in::empty",
                                "#8: words_in::two", "#9: writes_a_journal", "#10: zero_is_below<3>"})
        EXPECT_TRUE(std::regex_search(ctest.out, std::regex(std::string("Test +") + passing + R"( \.+   Passed)")))
            << passing << "\n" << ctest.out;

    // With -N CTest lists the tests without running them, so the failing case does not matter and
    // run_checked fits. -L selects by label, and the total of 1 shows that no other case carries
    // this one.
    const ProcessResult integration = run_checked(CTEST_COMMAND, {"--test-dir", build.string(), "-N", "-L", "integration"});
    EXPECT_TRUE(std::regex_search(integration.out, std::regex("Test +#2: greets_by_name\n"))) << integration.out;
    EXPECT_NE(integration.out.find("Total Tests: 1\n"), std::string::npos) << integration.out;
}

// The discovery script over the fixture: every odd name becomes a test of
// its own, with its kind as label; ignored cases are skipped; the name with
// control characters is left out with a warning.
TEST(Discovery, OddNamesKindsAndIgnoredCases) {
    const TemporaryDirectory temporary;
    const fs::path params = temporary.path() / "params.cmake";
    const fs::path output = temporary.path() / "cases.cmake";
    // The values are CMake bracket arguments, in which neither variables nor escapes are expanded,
    // so paths arrive literally. The unnamed stream is destroyed at the end of the statement,
    // which closes the file before CMake reads it. In extra_args the semicolon separates two list
    // elements, so "--nocapture;a b" must come out as the arguments --nocapture and "a b".
    std::ofstream(params) << "set(executable [==[" RUNNER_FIXTURE_PATH "]==])\n"
                          << "set(output_file [==[" << output.string() << "]==])\n"
                          << "set(test_prefix [==[fixture/]==])\nset(test_suffix [==[]==])\n"
                          << "set(extra_args [==[--nocapture;a b]==])\n"
                          << "set(working_directory [==[/tmp]==])\nset(properties [==[TIMEOUT;30]==])\n"
                          << "set(timeout [==[60]==])\n";
    // CMake takes -D definitions into account in script mode only when they stand before -P.
    const ProcessResult result =
        run_checked(CMAKE_COMMAND, {"-D", "PARAMS_FILE=" + params.string(), "-P",
                                    std::string(PROJECT_SOURCE_DIR) + "/cmake/caserunner-discover-cases.cmake"});
    // CMake wraps the warning's lines where the path's length puts them.
    const std::string warning = std::regex_replace(result.err, std::regex("\\s+"), " ");
    EXPECT_NE(warning.find("The case 'esc \"q\" \\ \\u{9}x\\u{1f}y\\u{7f}z \xC3\xA9' of " RUNNER_FIXTURE_PATH
                           " has no CTest test: its name holds a control character, a byte that is not UTF-8 or a "
                           "semicolon, and cannot reach the program exactly"),
              std::string::npos)
        << result.err;

    const std::string exe = "[=[" RUNNER_FIXTURE_PATH "]=]";
    // Builds the text the script should write for one case. The prefix belongs to the CTest name
    // alone: pass_quiet becomes the test fixture/pass_quiet, but the program is still asked for
    // pass_quiet.
    const auto test = [&](const std::string& name, const std::string& kind, bool ignored) {
        // The name follows "--" so that it cannot be read as an option. The program is told to
        // exit with 77 for a skip, and SKIP_RETURN_CODE has the same 77, so the two must change
        // together. An ignored case is recognized by its output instead, through the pattern for
        // "... ignored".
        return "add_test([=[fixture/" + name + "]=] " + exe + " [=[--nocapture]=] [=[a b]=] --exact -- [=[" + name +
               "]=])\nset_tests_properties([=[fixture/" + name + "]=] PROPERTIES LABELS " + kind +
               " WORKING_DIRECTORY [=[/tmp]=] ENVIRONMENT_MODIFICATION "
               "[==[RUNNER_REQUIRE_MATCH=set:1;RUNNER_SKIP_EXIT_CODE=set:77]==] SKIP_RETURN_CODE 77" +
               (ignored ? " SKIP_REGULAR_EXPRESSION [==[ \\.\\.\\. ignored]==]" : "") + " [=[TIMEOUT]=] [=[30]=])\n";
    };
    // The whole file is compared, so the order of the cases counts, and the name with control
    // characters, being absent here, must not have got a test. A kind the script does not know is
    // still passed on as a label.
    const std::string expected =
        "# Written by case_runner_discover_cases for " RUNNER_FIXTURE_PATH "\n" +
        test("fail_invalid_utf8", "integration", false) + test("fail_message", "integration", false) +
        test("guide.md - sample (line 7)", "doc", false) + test("ignored_plain", "integration", true) +
        test("ignored_reason", "integration", true) + test("long_running", "integration", true) +
        test("mod_a::inner::unit_pass", "unit", false) + test("pass_prints", "integration", false) +
        test("pass_quiet", "integration", false) + test("pass_thread_prints", "integration", false) +
        test("should_panic_any", "integration", false) + test("should_panic_message_mismatch", "integration", false) +
        test("should_panic_message_ok", "integration", false) +
        test("should_panic_no_abort", "integration", false) + test("should_panic_non_text", "integration", false) +
        test("slow_unit", "unit", false) + test("unknown_kind_pass", "unknown", false);
    EXPECT_EQ(read_file(output), expected);
}

// Runs the discovery script over `program`, writing the tests of its cases
// to `tests`/cases.cmake, run in `tests`.
ProcessResult discover(const std::string& program, const fs::path& tests) {
    // The parameters go beside the tests directory, not into it. The caller must have created that
    // directory, since the script writes cases.cmake there and the tests run in it.
    const fs::path params = tests.parent_path() / "params.cmake";
    std::ofstream(params) << "set(executable [==[" << program << "]==])\n"
                          << "set(output_file [==[" << (tests / "cases.cmake").string() << "]==])\n"
                          << "set(test_prefix [==[]==])\nset(test_suffix [==[]==])\nset(extra_args [==[]==])\n"
                          << "set(working_directory [==[" << tests.string() << "]==])\nset(properties [==[]==])\n"
                          << "set(timeout [==[60]==])\n";
    // The run must exit with 0 even when names are left out; callers look for those warnings in
    // the returned err.
    return run_checked(CMAKE_COMMAND, {"-D", "PARAMS_FILE=" + params.string(), "-P",
                                       std::string(PROJECT_SOURCE_DIR) + "/cmake/caserunner-discover-cases.cmake"});
}

// Names that CMake code quotes with care reach the program byte for byte:
// a stand-in program lists them and succeeds only for an exact one of them.
TEST(Discovery, NamesReachTheProgramIntact) {
    const TemporaryDirectory temporary;
    const fs::path program = temporary.path() / "stand_in.sh";
    // The "#!" has to be the very first bytes, so it follows the opening parenthesis directly.
    // Called in any form but "--exact -- name", or without RUNNER_REQUIRE_MATCH, the script exits
    // with 2, and for a name it does not know with 1. A case named --list arrives as the third
    // argument, so it does not set off the listing.
    std::ofstream(program) << R"(#!/bin/sh
if [ "$1" = "--list" ]; then
    printf '%s\n' 'with "quotes" and \backslash: test (unit)' 'a b::c::d: test (integration)' \
        'x]=]y [z] ${HOME}: test (doc, ignored)' 'semi;colon: test (unit)' 'bench_mark: benchmark (unit)' \
        '--list: test (unit)' '-q: test (unit)' 'not \x{ff} UTF-8: test (unit)' ': test (unit)'
    exit 0
fi
[ "$#" = 3 ] && [ "$1" = "--exact" ] && [ "$2" = "--" ] && [ "$RUNNER_REQUIRE_MATCH" = 1 ] || exit 2
case "$3" in
    'with "quotes" and \backslash'|'a b::c::d'|'x]=]y [z] ${HOME}'|--list|-q) echo "test $3 ... ok"; exit 0 ;;
esac
echo "no case named $3"
exit 1
)";
    // A file written through a stream has no execute permission, and the discovery has to run this
    // one.
    fs::permissions(program, fs::perms::owner_all);
    const fs::path tests = temporary.path() / "tests";
    fs::create_directory(tests);
    const ProcessResult discovered = discover(program.string(), tests);
    const std::string warnings = std::regex_replace(discovered.err, std::regex("\\s+"), " ");
    // The last entry includes "of " because an empty name alone would not show that the message
    // ends its quotes and goes on to the path.
    for (const char* left_out : {"The case 'semi;colon'", "The case 'not \\x{ff} UTF-8'",
                                 "The case '' of " /* then the path */})
        EXPECT_NE(warnings.find(left_out), std::string::npos) << discovered.err;
    // CTest reads this file from the directory given as --test-dir, so no configured project is
    // needed.
    std::ofstream(tests / "CTestTestfile.cmake") << "include(cases.cmake)\n";

    const ProcessResult ctest = run_checked(CTEST_COMMAND, {"--test-dir", tests.string()});
    // Nine names are listed. Three are left out with a warning and the benchmark gets no test,
    // which leaves 5.
    EXPECT_NE(ctest.out.find("100% tests passed, 0 tests failed out of 5"), std::string::npos) << ctest.out;
    // CTest prints a test as "#1: name ...", so the colon before and the blank after make sure the
    // whole name is matched, even one as short as -q.
    for (const char* name : {"with \"quotes\" and \\backslash", "a b::c::d", "x]=]y [z] ${HOME}", "--list", "-q"})
        EXPECT_NE(ctest.out.find(std::string(": ") + name + " "), std::string::npos) << name << "\n" << ctest.out;
}

// Discovered over a real program: a test whose case's name reads as an
// option runs that case (and fails with it); a name that cannot reach the
// program exactly gets no test; a test whose case has gone fails.
TEST(Discovery, EachTestRunsExactlyItsCaseOrFails) {
    const TemporaryDirectory temporary;
    const fs::path tests = temporary.path() / "tests";
    fs::create_directory(tests);
    // Unlike the shell script above, this is a program with the runner's own option parsing, so an
    // option-like name really could be taken for an option.
    const ProcessResult discovered = discover(HOSTILE_FIXTURE_PATH, tests);
    const std::string warnings = std::regex_replace(discovered.err, std::regex("\\s+"), " ");
    EXPECT_NE(warnings.find("The case 'not \\x{ff} UTF-8'"), std::string::npos) << discovered.err;
    EXPECT_NE(warnings.find("The case '' of " HOSTILE_FIXTURE_PATH " has no CTest test: its name is empty, and a test "
                            "needs a name"),
              std::string::npos)
        << discovered.err;
    // One test whose case is gone, as a stale test file would hold it.
    std::ofstream(tests / "CTestTestfile.cmake")
        << "include(cases.cmake)\n"
        << "add_test(gone [==[" HOSTILE_FIXTURE_PATH "]==] --exact -- gone)\n"
        << "set_tests_properties(gone PROPERTIES ENVIRONMENT_MODIFICATION RUNNER_REQUIRE_MATCH=set:1)\n";

    ProcessOptions options;
    options.timeout = std::chrono::minutes(2);
    // The pattern is anchored at both ends, so it picks exactly these five tests. The program's
    // own output is needed for the checks below, and CTest shows it only for failures and with
    // --output-on-failure.
    const ProcessResult ctest = run_process(
        CTEST_COMMAND, {"--test-dir", tests.string(), "--output-on-failure", "-R", "^(--list|--help|--ignored|-q|gone)$"},
        options);
    // "100% tests passed" also contains "0% tests passed"; it is the count of 5 failures that
    // settles the result.
    EXPECT_NE(ctest.out.find("0% tests passed, 5 tests failed out of 5"), std::string::npos) << ctest.out;
    // A program that obeyed --list or --help as an option would print no verdict for a case of
    // that name, so this line shows that the case itself ran.
    for (const char* name : {"--list", "--help", "--ignored", "-q"})
        EXPECT_NE(ctest.out.find(std::string("test ") + name + " ... FAILED"), std::string::npos) << name << ctest.out;
    // RUNNER_REQUIRE_MATCH turns a name that matches nothing into an error; the stale test fails
    // for that reason and not some other.
    EXPECT_NE(ctest.out.find("error: no case is named \"gone\""), std::string::npos) << ctest.out;
}

// A GoogleTest program's output without the line its ready-made main prints
// first ("Running main() from FILE"), which names the file it was built from.
std::string without_main_line(std::string out) {
    if (out.starts_with("Running main() from")) out.erase(0, out.find('\n') + 1);
    return out;
}

}  // namespace

// The GoogleTest example, built from the installed package and from
// GoogleTest itself: the same outcome for every test, the failures as the
// golden report shows them, and CTest's own discovery of GoogleTest tests.
TEST(Package, TheGoogleTestExampleBuildsBothWaysWithTheSameOutcomes) {
    // A second build of the same tests: once, without the sanitizers.
    if (std::string_view(CXX_FLAGS).find("sanitize") != std::string_view::npos)
        GTEST_SKIP() << "built and compared in the plain build only";
    const TemporaryDirectory temporary;
    const fs::path prefix = temporary.path() / "prefix";
    const fs::path on_runner = temporary.path() / "on_runner";
    const fs::path on_googletest = temporary.path() / "on_googletest";
    const fs::path by_drop_in = temporary.path() / "by_drop_in";
    const fs::path by_fetch = temporary.path() / "by_fetch";
    const std::string example = std::string(PROJECT_SOURCE_DIR) + "/examples/gtest";
    run_checked(CMAKE_COMMAND, {"--install", PROJECT_BINARY_DIR, "--prefix", prefix.string()});
    // One source tree; the switch is one configure option, no edited file:
    // GoogleTest's package, the front-end as that package, the front-end as
    // a vendored source directory and as what FetchContent takes.
    const std::string drop_in = (prefix / "share/caserunner/googletest").string();
    for (const auto& [build, options] : std::vector<std::pair<fs::path, std::vector<std::string>>>{
             {on_googletest, {}},
             {on_runner, {"-DGTest_DIR=" + (prefix / "lib/cmake/caserunner/gtest").string()}},
             {by_drop_in, {"-DEXAMPLE_GOOGLETEST_SOURCE_DIR=" + drop_in}},
             {by_fetch, {"-DEXAMPLE_FETCH_GOOGLETEST=ON", "-DFETCHCONTENT_SOURCE_DIR_GOOGLETEST=" + drop_in}}}) {
        std::vector<std::string> configure = {"-S", example, "-B", build.string(), "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
                                              "-DCMAKE_CXX_FLAGS=" CXX_FLAGS, "-DCMAKE_BUILD_TYPE=" BUILD_TYPE};
        configure.insert(configure.end(), options.begin(), options.end());
        run_checked(CMAKE_COMMAND, configure);
        run_checked(CMAKE_COMMAND, {"--build", build.string()});
    }
    // GoogleTest's listing, byte for byte (its main's first line aside), however the front-end is taken.
    for (const std::string filter : {"*", "*Parity*:Skips.*-*Square*"}) {
        const std::string reference =
            without_main_line(run_checked((on_googletest / "suite").string(), {"--gtest_list_tests", "--gtest_filter=" + filter}).out);
        EXPECT_NE(reference, "");
        for (const fs::path& build : {on_runner, by_drop_in, by_fetch})
            EXPECT_EQ(without_main_line(
                          run_checked((build / "suite").string(), {"--gtest_list_tests", "--gtest_filter=" + filter}).out),
                      reference)
                << build;
    }
    // Without run-time type information too (its typed tests' "<type>").
    {
        const std::string reference =
            without_main_line(run_checked((on_googletest / "no_exceptions").string(), {"--gtest_list_tests"}).out);
        EXPECT_NE(reference.find("# TypeParam = <type>"), std::string::npos) << reference;
        EXPECT_EQ(without_main_line(run_checked((on_runner / "no_exceptions").string(), {"--gtest_list_tests"}).out),
                  reference);
    }
    // The front-end is what the switched builds run (its main names its own
    // file), with GoogleTest's console.
    for (const fs::path& build : {on_runner, by_drop_in, by_fetch}) {
        const ProcessResult run = run_checked((build / "suite").string(), {"--gtest_filter=Cart.*"});
        EXPECT_TRUE(run.out.starts_with("Running main() from gtest_main.cc\n")) << build << run.out;
        EXPECT_NE(run.out.find("\n[  PASSED  ] 2 tests.\n"), std::string::npos) << build << run.out;
    }

    ProcessOptions options;
    options.timeout = std::chrono::minutes(2);
    if (std::string(JQ_PATH).empty()) {
        ADD_FAILURE() << "jq is needed to compare the outcomes";
    } else {
        for (const char* program : {"suite", "no_exceptions", "own_main"}) {
            const ProcessResult twin =
                run_process(std::string(PROJECT_SOURCE_DIR) + "/tests/gtest_twin.sh",
                            {(on_googletest / program).string(), (on_runner / program).string(), JQ_PATH}, options);
            EXPECT_EQ(twin.exit_code, 0) << program << "\n" << twin.out << twin.err;
        }
    }

    // GoogleTest's documents, element for element, from the installed
    // package (times masked; the death test whose output differs aside:
    // the front-end's statement output is both of its streams).
    const testing_support::TemporaryDirectory documents("gtest_documents");
    for (const char* kind : {"xml", "json"}) {
        std::string written[2];
        int index = 0;
        for (const fs::path& build : {on_googletest, on_runner}) {
            const fs::path path = documents.path() / (std::to_string(index) + "." + kind);
            (void)run_process((build / "suite").string(),
                              {"--gtest_filter=-Fails.DeathTestThatDoesNotDie",
                               std::string("--gtest_output=") + kind + ":" + path.string()},
                              options);
            static const std::regex times(R"re(((time|timestamp)="[^"]*")|("(time|timestamp)": "[^"]*"))re");
            written[index++] = std::regex_replace(read_file(path.string()), times, "TIME");
        }
        EXPECT_NE(written[0], "") << kind;
        EXPECT_EQ(written[1], written[0]) << kind;
    }

    // The failures, as the runner reports them.
    const ProcessResult fails = run_process((on_runner / "suite").string(), {"--gtest_filter=Fails.*", "--test-threads", "1"}, options);
    EXPECT_EQ(fails.exit_code, 1);
    std::string report = testing_support::masked_times(fails.out);
    for (std::size_t at; (at = report.find(example)) != std::string::npos;) report.replace(at, example.size(), "EXAMPLE");
    EXPECT_EQ(report, read_file(example + "/fails.golden"));

    // A suite with its own main keeps its own arguments, and its
    // environment is torn down once the tests ran.
    const ProcessResult own = run_process((on_runner / "own_main").string(), {"--verbose", "--test-threads", "2"}, options);
    EXPECT_EQ(own.exit_code, 0) << own.out << own.err;
    EXPECT_NE(own.out.find("verbose\n"), std::string::npos) << own.out;
    EXPECT_NE(own.err.find("region closed\n"), std::string::npos) << own.err;

    // CTest's discovery reads the listing; skipped and disabled tests show as such.
    const ProcessResult ctest = run_process(CTEST_COMMAND, {"--test-dir", on_runner.string(), "-j2"}, options);
    EXPECT_NE(ctest.exit_code, 0) << "the suite Fails fails";
    const auto shows = [&](const std::string& test, const std::string& verdict) {
        const std::regex line("Test +#[0-9]+: " + std::regex_replace(test, std::regex(R"([./])"), R"(\$&)") +
                              " \\.+ *" + verdict);
        EXPECT_TRUE(std::regex_search(ctest.out, line)) << test << " " << verdict << "\n" << ctest.out;
    };
    shows("Assertions.Comparisons", "Passed");
    shows("Small/Parity.TwiceIsEven/2", "Passed");  // pretty names: the value
    shows("Container.GrowsByOne<double>", "Passed");  // and the type
    shows("NoExceptions.FatalFailureReturnsFromTheTest", R"(\*\*\*Failed)");
    shows("Fails.ExplicitFailure", R"(\*\*\*Failed)");
    shows("Skips.SkippedAtRunTime", R"(\*\*\*Skipped)");
    shows("Skips.TestsAreNotRun", R"(\*\*\*Not Run \(Disabled\))");
    shows("OwnMain.EnvironmentWasSetUp", "Passed");
}
