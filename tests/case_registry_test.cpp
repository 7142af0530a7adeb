// The case table: order, descriptor fields, the real positions of the case
// names in their source file, and every case passing on the real grammar.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "caserunner/declare.hpp"
#include "cli_parse.hpp"

namespace {

// A file that cannot be opened gives an empty vector, which the caller has to test for. Line N of
// the file is element N - 1, without its line break.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST(CaseRegistry, ThirtyThreeCasesInAscendingByteOrder) {
    // Stops the test on a wrong size, since front() and back() need a table that is not empty.
    ASSERT_EQ(case_table.size(), 33u);
    EXPECT_EQ(case_table.front().name, "parse_ask_alias");
    EXPECT_EQ(case_table.back().name, "reject_unknown_subcommand");
    // The comparison is strict, so it rules out duplicate names as well as wrong order.
    for (std::size_t i = 1; i < case_table.size(); ++i) EXPECT_LT(case_table[i - 1].name, case_table[i].name);
}

TEST(CaseRegistry, DescriptorsArePlainIntegrationCases) {
    for (const caserunner::CaseDescriptor& d : case_table) {
        EXPECT_FALSE(d.ignore) << d.name;
        EXPECT_FALSE(d.ignore_message) << d.name;
        EXPECT_EQ(d.should_panic.mode, caserunner::ShouldPanic::Mode::No) << d.name;
        EXPECT_FALSE(d.compile_fail || d.no_run) << d.name;
        EXPECT_EQ(d.kind, caserunner::CaseKind::Integration) << d.name;
        EXPECT_FALSE(d.entry.is_benchmark()) << d.name;
        EXPECT_EQ(d.end_line, d.start_line) << d.name;
        // The span covers exactly the name because the end column is exclusive.
        EXPECT_EQ(d.end_col - d.start_col, d.name.size()) << d.name;
    }
}

TEST(CaseRegistry, PositionsPointAtTheDeclaredNames) {
    // Only the first case's path is used to open the file. That is enough because the loop
    // requires every case to name the same source file.
    const std::string path = std::string(PROJECT_SOURCE_DIR) + "/" + std::string(case_table.front().source_path);
    const std::vector<std::string> lines = lines_of(path);
    ASSERT_FALSE(lines.empty()) << path;
    for (const caserunner::CaseDescriptor& d : case_table) {
        EXPECT_EQ(d.source_path, "tests/cli_parse.cpp");
        // A wrong line number must stop the test here, before it is used as an index.
        ASSERT_LE(d.start_line, lines.size()) << d.name;
        const std::string& line = lines[d.start_line - 1];
        // Equality is allowed: a name that reaches the end of the line makes the later look at the
        // next character read the string's terminating zero, which fails the comparison without
        // leaving the string.
        ASSERT_LE(d.end_col - 1, line.size()) << d.name;
        // Lines and columns count from one and the end is exclusive. A 15-character name at column
        // 11 ends at column 26, so substr takes 15 characters from index 10 and the closing
        // parenthesis is expected at index 25.
        EXPECT_EQ(line.substr(d.start_col - 1, d.end_col - d.start_col), d.name) << d.name;
        // The whole name, not a prefix of a longer one.
        EXPECT_EQ(line[d.end_col - 1], ')') << d.name;
    }
}

// A case can fail by returning a text or by throwing. Both end up in the same optional, so a
// failing case is reported by name and the remaining ones still run.
TEST(CaseRegistry, EveryCasePassesOnTheRealGrammar) {
    for (const caserunner::CaseDescriptor& d : case_table) {
        std::optional<std::string> failure;
        try {
            failure = d.entry.run_case();
        } catch (const std::exception& abort) {
            failure = abort.what();
        }
        EXPECT_EQ(failure, std::nullopt) << d.name;
    }
}

}  // namespace

namespace {

// cli_parse runs the registered cases: the same descriptors, in the same
// order, as case_table.
TEST(CaseRegistry, RegisteredCasesAreTheTable) {
    std::vector<caserunner::CaseDescriptor> registered;
    // Follows the linked list of registrations to its null end and copies the descriptors, so that
    // sorting leaves the list alone.
    for (const caserunner::Registration* r = caserunner::Registration::first(); r != nullptr; r = r->next())
        registered.push_back(r->descriptor());
    // Registration order need not be name order, so the copies are sorted to line up with the
    // table.
    std::sort(registered.begin(), registered.end(),
              [](const caserunner::CaseDescriptor& a, const caserunner::CaseDescriptor& b) { return a.name < b.name; });
    // The loop below indexes both sequences with the table's size, so the sizes must agree first.
    ASSERT_EQ(registered.size(), case_table.size());
    for (std::size_t i = 0; i < case_table.size(); ++i) {
        EXPECT_EQ(registered[i].name, case_table[i].name);
        EXPECT_EQ(registered[i].start_line, case_table[i].start_line) << case_table[i].name;
        EXPECT_EQ(registered[i].start_col, case_table[i].start_col) << case_table[i].name;
        // Comparing the functions too catches a name that is registered with another case's body.
        EXPECT_EQ(registered[i].entry.run_case, case_table[i].entry.run_case) << case_table[i].name;
    }
}

}  // namespace
