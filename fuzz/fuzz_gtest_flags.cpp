// The GoogleTest front-end's flags from any command line (words split at NUL
// bytes): reading them never crashes, its error is one safe line once shown,
// and every word, as a test name, is matched against the filter read in
// time linear in practice (the fuzzer's time limit is the check).

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caserunner/support/text.hpp"
#include "fuzz_input.hpp"
#include "gtest/flags.hpp"

// What stays allocated for good is allocated here, before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    caserunner::gtest::reset_flags();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = {"prog"};
    for (const std::string_view word : fuzzing::split_words(data, size)) words.emplace_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    caserunner::gtest::read_flags(&argc, argv.data());
    if (argc < 1 || argc > static_cast<int>(words.size()) || argv[argc] != nullptr)
        fuzzing::fail("argv was left malformed", std::to_string(argc));
    const caserunner::gtest::CommandLine& line = caserunner::gtest::command_line();
    const std::string shown = caserunner::support::shown(line.error);
    if (shown.find('\n') != std::string::npos || !fuzzing::is_safe_text(shown))
        fuzzing::fail("a flag error is not one safe line", shown);
    for (const std::string& word : words) (void)caserunner::gtest::filter_matches(testing::FLAGS_gtest_filter, word);
    // Each input frees what it allocated.
    caserunner::gtest::reset_flags();
    return 0;
}
