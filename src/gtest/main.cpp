// The `main` of a GoogleTest program that has none of its own; link
// caserunner::gtest_main to use it. Every argument the flags leave goes to
// the runner (its options, and filters).
#include <gtest/gtest.h>

#include "gtest/flags.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // GoogleTest's own main says so first; tools that read its output expect
    // it. Not in the program a death test starts again: its output is the
    // statement's.
    bool death_test_child = false;
    for (int i = 1; i < argc; ++i)
        death_test_child = death_test_child || std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    if (!death_test_child) {
        std::printf("Running main() from gtest_main.cc\n");
        std::fflush(stdout);
    }
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) caserunner::gtest::command_line().runner_args.emplace_back(argv[i]);
    return RUN_ALL_TESTS();
}
