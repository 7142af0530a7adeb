#pragma once
// The --gtest_* flags and their GTEST_* environment forms, and the runner's
// own options found beside them on the command line.

#include <string>
#include <string_view>
#include <vector>

namespace testing {
extern std::string FLAGS_gtest_internal_run_death_test;
}  // namespace testing

namespace caserunner::gtest {

struct CommandLine {
    std::string program = "test";
    // The runner's options (with their values) and, for the ready-made
    // main, every other argument: what the runner is handed.
    std::vector<std::string> runner_args;
    // Set when a flag was malformed: the run ends with this error.
    std::string error;
    bool initialised = false;
    // --help, --gtest_help or an unknown --gtest_ flag: the help is printed
    // and no test runs.
    bool help = false;
    std::string unknown_flag;  // the first --gtest_ flag not known, if any

    // Trades contents with OTHER (this one takes OTHER's buffers, to free them).
    void swap_into(CommandLine& other);
};

CommandLine& command_line();

// Reads the GTEST_* environment, then the flags in argv, which win; removes
// what it read from argv.
void read_flags(int* argc, char** argv);

// The help of the flags and the runner's options and settings.
std::string help_text();
// Prints the help (after a line naming an unknown flag) once, when asked for.
void show_help_if_asked();

// Every flag back to its default, and no command line read (for the fuzz
// target, which reads many).
void reset_flags();

// Whether FULL_NAME ("Suite.Name") passes a --gtest_filter value.
bool filter_matches(std::string_view filter, std::string_view full_name);

}  // namespace caserunner::gtest
