/*
 * Keeps the GoogleTest flags as global variables and fills them from the environment and the
 * command line. Both sources look names up in one table and store values through set_flag, so the
 * same texts are accepted from either. read_flags reads the environment first, so the command line
 * overrides it, then removes the arguments it recognises and leaves the others for the program.
 * Errors, requests for help and the runner's own options are not acted on during reading but
 * gathered in command_line(). reset_flags returns all of this to its starting state, so that a
 * later reading begins afresh.
 */
#include "gtest/flags.hpp"

#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <cstdint>

#include <unistd.h>

#include <gtest/gtest.h>

#include "caserunner/support/text.hpp"
#include "runner/front_end.hpp"

namespace testing {

// These starting values are repeated in reset_flags, which clears every flag and then restores the
// ones that do not start as false, zero or empty. A new flag with another default needs a line
// there as well.
bool FLAGS_gtest_also_run_disabled_tests = false;
bool FLAGS_gtest_break_on_failure = false;
bool FLAGS_gtest_brief = false;
bool FLAGS_gtest_catch_exceptions = true;
std::string FLAGS_gtest_color = "auto";
std::string FLAGS_gtest_death_test_style = "fast";
bool FLAGS_gtest_death_test_use_fork = false;
bool FLAGS_gtest_fail_fast = false;
std::string FLAGS_gtest_filter = "*";
bool FLAGS_gtest_install_failure_signal_handler = false;
bool FLAGS_gtest_list_tests = false;
std::string FLAGS_gtest_output;
bool FLAGS_gtest_print_time = true;
bool FLAGS_gtest_print_utf8 = true;
std::int32_t FLAGS_gtest_random_seed = 0;
std::int32_t FLAGS_gtest_repeat = 1;
bool FLAGS_gtest_recreate_environments_when_repeating = false;
bool FLAGS_gtest_show_internal_stack_frames = false;
bool FLAGS_gtest_shuffle = false;
std::int32_t FLAGS_gtest_stack_trace_depth = 100;
std::string FLAGS_gtest_stream_result_to;
bool FLAGS_gtest_throw_on_failure = false;
std::string FLAGS_gtest_flagfile;
std::string FLAGS_gtest_internal_run_death_test;

}  // namespace testing

namespace caserunner::gtest {
namespace {

using namespace ::testing;

// Exactly one of the three pointers is set in each row of the table, and which one it is tells
// set_flag the flag's type.
struct Flag {
    const char* name;
    bool* boolean = nullptr;
    std::string* text = nullptr;
    std::int32_t* number = nullptr;
};

// Names stand without prefix, so that one row serves both spellings: "filter" is --gtest_filter on
// the command line and GTEST_FILTER in the environment.
const Flag kFlags[] = {
    {"also_run_disabled_tests", &FLAGS_gtest_also_run_disabled_tests},
    {"break_on_failure", &FLAGS_gtest_break_on_failure},
    {"brief", &FLAGS_gtest_brief},
    {"catch_exceptions", &FLAGS_gtest_catch_exceptions},
    {"color", nullptr, &FLAGS_gtest_color},
    {"death_test_style", nullptr, &FLAGS_gtest_death_test_style},
    {"death_test_use_fork", &FLAGS_gtest_death_test_use_fork},
    {"fail_fast", &FLAGS_gtest_fail_fast},
    {"filter", nullptr, &FLAGS_gtest_filter},
    {"install_failure_signal_handler", &FLAGS_gtest_install_failure_signal_handler},
    {"list_tests", &FLAGS_gtest_list_tests},
    {"output", nullptr, &FLAGS_gtest_output},
    {"print_time", &FLAGS_gtest_print_time},
    {"print_utf8", &FLAGS_gtest_print_utf8},
    {"random_seed", nullptr, nullptr, &FLAGS_gtest_random_seed},
    {"repeat", nullptr, nullptr, &FLAGS_gtest_repeat},
    {"recreate_environments_when_repeating", &FLAGS_gtest_recreate_environments_when_repeating},
    {"show_internal_stack_frames", &FLAGS_gtest_show_internal_stack_frames},
    {"shuffle", &FLAGS_gtest_shuffle},
    {"stack_trace_depth", nullptr, nullptr, &FLAGS_gtest_stack_trace_depth},
    {"stream_result_to", nullptr, &FLAGS_gtest_stream_result_to},
    {"throw_on_failure", &FLAGS_gtest_throw_on_failure},
    {"flagfile", nullptr, &FLAGS_gtest_flagfile},
    // Given to a program started again by a death test.
    {"internal_run_death_test", nullptr, &FLAGS_gtest_internal_run_death_test},
};

const Flag* find_flag(std::string_view name) {
    for (const Flag& flag : kFlags)
        if (name == flag.name) return &flag;
    return nullptr;
}

// Sets a flag from its text; false when the text does not fit it.
// (A flag written bare has no value: `given` is false.)
bool set_flag(const Flag& flag, bool given, std::string_view value) {
    // A boolean accepts any text, so it cannot fail: "=false" and "=0" switch it off, while "=1",
    // "=yes" and a bare "=" switch it on.
    if (flag.boolean != nullptr) {
        // A bare flag is true; "0", "f" and "F" are false, like any text
        // starting with them.
        *flag.boolean = !given || value.empty() || !(value[0] == '0' || value[0] == 'f' || value[0] == 'F');
        return true;
    }
    // A text or number flag needs a value: --gtest_filter alone is refused, whereas
    // --gtest_filter= stores an empty string.
    if (!given) return flag.text == nullptr && flag.number == nullptr;
    if (flag.text != nullptr) {
        *flag.text = std::string(value);
        return true;
    }
    if (flag.number != nullptr) {
        // strtoll needs a terminated string, which a string_view does not promise.
        const std::string text(value);
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would look like a failure.
        errno = 0;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be one number that fits 32 bits. "3x" leaves end at the x, and
        // 3000000000 fits a long long but is above 2147483647; both are refused and the flag keeps
        // its old value.
        if (text.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) return false;
        *flag.number = static_cast<std::int32_t>(number);
    }
    return true;
}

void read_environment() {
    for (const Flag& flag : kFlags) {
        std::string variable = "GTEST_";
        for (const char* p = flag.name; *p != '\0'; ++p)
            variable += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
        if (const char* value = std::getenv(variable.c_str())) {
            // Since a value is given here, only number flags can fail, hence the wording of the
            // error. The first error is kept and later ones are dropped.
            if (!set_flag(flag, true, value) && command_line().error.empty())
                command_line().error = variable + " is `" + value + "`, which is not a whole number";
        }
    }
}

// The runner's option an argument names, and whether its value follows.
enum class Arity { NotOurs, Alone, WithValue, ValueIncluded };
Arity runner_option(std::string_view arg) {
    // A lone "-" and anything without a dash belong to the program.
    if (arg.size() < 2 || arg[0] != '-') return Arity::NotOurs;
    for (const auto& option : option_table()) {
        if (arg[1] == '-') {
            // Without this, an option that has no long name would match the argument "--", whose
            // rest is empty too.
            if (option.long_name.empty()) continue;
            const std::string_view rest = arg.substr(2);
            if (rest == option.long_name) return option.takes_value() ? Arity::WithValue : Arity::Alone;
            // The length is checked first so that reading the character after the name stays in
            // range. It must be '=', otherwise a longer word that merely begins with the name
            // would match.
            if (option.takes_value() && rest.size() > option.long_name.size() && rest.starts_with(option.long_name) &&
                rest[option.long_name.size()] == '=')
                return Arity::ValueIncluded;
        } else if (option.letter != 0 && arg[1] == option.letter) {
            if (arg.size() == 2) return option.takes_value() ? Arity::WithValue : Arity::Alone;
            // A letter with its value attached, as in "-x4". For an option that takes no value,
            // extra characters mean no match and the search goes on.
            if (option.takes_value()) return Arity::ValueIncluded;
        }
    }
    return Arity::NotOurs;
}

// On a mismatch the latest star is made to swallow one more character and matching restarts behind
// it. With "a*c" and "abcc", the star first takes nothing, then "b"; the first "c" matches but
// leaves text over, so the star grows to "bc" and the last "c" completes the match.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative glob with one backtrack point: linear in practice.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // With the text used up, only trailing stars may remain in the pattern: "ab*" matches "ab" and
    // "abc" does not.
    return p == pattern.size();
}

bool any_matches(std::string_view patterns, std::string_view name) {
    while (true) {
        const std::size_t colon = patterns.find(':');
        // In the last round colon is npos, and substr then takes everything that remains.
        if (glob_matches(patterns.substr(0, colon), name)) return true;
        if (colon == std::string_view::npos) return false;
        patterns.remove_prefix(colon + 1);
    }
}

}  // namespace

void reset_flags() {
    // Every string swapped for a fresh one, so that no buffer of the last
    // reading stays allocated.
    for (const Flag& flag : kFlags) {
        if (flag.boolean != nullptr) *flag.boolean = false;
        if (flag.text != nullptr) std::string().swap(*flag.text);
        if (flag.number != nullptr) *flag.number = 0;
    }
    FLAGS_gtest_catch_exceptions = true;
    FLAGS_gtest_print_time = true;
    FLAGS_gtest_print_utf8 = true;
    FLAGS_gtest_color = "auto";
    FLAGS_gtest_death_test_style = "fast";
    FLAGS_gtest_filter = "*";
    FLAGS_gtest_repeat = 1;
    FLAGS_gtest_stack_trace_depth = 100;
    // The old contents go into the temporary and are freed with it. The initialised mark becomes
    // false again too, so the next read_flags reads the environment once more.
    CommandLine().swap_into(command_line());
}

// Swaps member by member; one left out here would keep its old value through reset_flags.
void CommandLine::swap_into(CommandLine& other) {
    std::swap(program, other.program);
    std::swap(runner_args, other.runner_args);
    std::swap(error, other.error);
    std::swap(initialised, other.initialised);
    std::swap(help, other.help);
    std::swap(unknown_flag, other.unknown_flag);
}

// Created on first use and never deleted, so it can be used from static constructors and still
// exists while static destructors run.
CommandLine& command_line() {
    static CommandLine* line = new CommandLine;
    return *line;
}

bool filter_matches(std::string_view filter, std::string_view full_name) {
    // The first dash divides wanted from unwanted patterns, and later dashes belong to the
    // unwanted part. "A.*-A.b:A.c" takes all of A except b and c; "-A.b" has nothing before the
    // dash and means everything but A.b.
    const std::size_t dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    const std::string_view negative = dash == std::string_view::npos ? std::string_view() : filter.substr(dash + 1);
    if (positive.empty()) positive = "*";
    return any_matches(positive, full_name) && (negative.empty() || !any_matches(negative, full_name));
}

void read_flags(int* argc, char** argv) {
    CommandLine& line = command_line();
    // Read on the first call only, as a second reading would overwrite what an earlier command
    // line had set.
    if (!line.initialised) read_environment();
    line.initialised = true;
    // Without arguments the environment has still been applied.
    if (argc == nullptr || argv == nullptr || *argc <= 0) return;
    if (argv[0] != nullptr) line.program = argv[0];
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        std::string_view body;
        if (arg.starts_with("--gtest_")) body = arg.substr(8);
        else if (arg.starts_with("-gtest_")) body = arg.substr(7);
        // A bare "--gtest_" leaves an empty body and is treated below like any other argument.
        if (!body.empty()) {
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const bool given = equals != std::string_view::npos;
            const std::string_view value = given ? body.substr(equals + 1) : std::string_view();
            if (name == "help") {
                line.help = true;
            } else if (const Flag* flag = find_flag(name)) {
                if (!set_flag(*flag, given, value) && line.error.empty())
                    line.error = std::string("the flag `") + std::string(arg) +
                                 (flag->number != nullptr ? "` needs a whole number (--help lists the flags)"
                                                          : "` needs a value (--help lists the flags)");
            } else {
                // GoogleTest answers a flag it does not know with its help.
                if (line.unknown_flag.empty()) line.unknown_flag = std::string(arg);
                line.help = true;
            }
            continue;
        }
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
            line.help = true;
            continue;
        }
        // The continue statements here go on with the for loop, so the argument is dropped from
        // argv; the break leaves just the switch and reaches the line that keeps it.
        switch (runner_option(arg)) {
            case Arity::Alone:
            case Arity::ValueIncluded: line.runner_args.emplace_back(arg); continue;
            case Arity::WithValue:
                line.runner_args.emplace_back(arg);
                // The following argument is taken as the value whatever it looks like. At the end
                // of the list the option is passed on without one.
                if (i + 1 < *argc) line.runner_args.emplace_back(argv[++i]);
                continue;
            case Arity::NotOurs: break;
        }
        // Compacts in place; kept is never ahead of i, so no unread argument is overwritten. "prog
        // --gtest_shuffle x" becomes "prog x" with a count of 2.
        argv[kept++] = argv[i];
    }
    *argc = kept;
    // Writes at index kept, which can equal the original count, so the array needs the extra null
    // slot that main's argv has.
    argv[kept] = nullptr;
}

void show_help_if_asked() {
    // Outlives reset_flags, so the help is printed at most once per process.
    static bool shown = false;
    const CommandLine& line = command_line();
    if (!line.help || shown) return;
    shown = true;
    // The complaint goes to standard error and the help to standard output, so redirecting one
    // does not mix in the other.
    if (!line.unknown_flag.empty()) {
        const std::string note = "unknown flag `" + ::caserunner::support::shown(line.unknown_flag) + "`: the flags are listed below\n";
        (void)!::write(STDERR_FILENO, note.data(), note.size());
    }
    const std::string text = help_text();
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace caserunner::gtest
