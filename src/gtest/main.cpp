// The `main` of a GoogleTest program that has none of its own; link
// caserunner::gtest_main to use it. Every argument the flags leave goes to
// the runner (its options, and filters).
#include <gtest/gtest.h>

#include "gtest/flags.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) caserunner::gtest::command_line().runner_args.emplace_back(argv[i]);
    return RUN_ALL_TESTS();
}
