#pragma once
// Reads GoogleTest's console as IDE adapters and CI plugins do: a test
// starts at "[ RUN      ] Suite.Name" and ends at "[       OK ]",
// "[  FAILED  ]" or "[  SKIPPED ]" with its name and "(N ms)"; what lies
// between is its output. Also checks that every block is whole (no other
// test's line inside it), and masks times for comparisons.

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct ConsoleTest {
    std::string outcome;  // "ok", "failed", "skipped", "disabled"
    std::string output;   // the lines between its markers
};

struct ConsoleReading {
    std::map<std::string, ConsoleTest> tests;
    std::vector<std::string> errors;  // blocks that were not whole, markers with no start
    // The closing summary's lines, from "[==========] N tests ... ran." on.
    std::vector<std::string> summary;
};

inline ConsoleReading read_gtest_console(const std::string& console) {
    static const std::regex run(R"(^\[ RUN      \] (\S+)$)");
    static const std::regex end(R"(^\[ +(OK|FAILED|SKIPPED) +\] (\S+?)(, where .*)? \(\d+ ms\)$)");
    static const std::regex disabled(R"(^\[ DISABLED \] (\S+)$)");
    static const std::regex ran(R"(^\[==========\] \d+ tests? from \d+ test suites? ran\.)");
    ConsoleReading reading;
    std::istringstream in(console);
    std::string open;
    std::string output;
    bool in_summary = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (in_summary) {
            reading.summary.push_back(line);
            continue;
        }
        if (std::regex_search(line, ran)) {
            if (!open.empty()) reading.errors.push_back("the run ended inside " + open);
            in_summary = true;
            reading.summary.push_back(line);
        } else if (std::regex_match(line, m, run)) {
            if (!open.empty()) reading.errors.push_back(m[1].str() + " started inside " + open);
            open = m[1].str();
            output.clear();
        } else if (std::regex_match(line, m, end)) {
            if (m[2].str() != open) {
                reading.errors.push_back(m[2].str() + " ended inside " + (open.empty() ? "no test" : open));
            } else {
                std::string outcome = m[1].str();
                std::transform(outcome.begin(), outcome.end(), outcome.begin(), ::tolower);
                reading.tests[open] = {outcome, output};
            }
            open.clear();
        } else if (std::regex_match(line, m, disabled)) {
            if (!open.empty()) reading.errors.push_back(m[1].str() + " (disabled) inside " + open);
            reading.tests[m[1].str()] = {"disabled", ""};
        } else if (!open.empty()) {
            output += line + "\n";
        }
    }
    if (!open.empty()) reading.errors.push_back(open + " never ended");
    return reading;
}

// "Suite.Name outcome" for each test, sorted.
inline std::vector<std::string> console_outcomes(const std::string& console) {
    std::vector<std::string> found;
    for (const auto& [name, test] : read_gtest_console(console).tests) found.push_back(name + " " + test.outcome);
    return found;
}

// The tests in the order they started: their "[ RUN      ]" lines.
inline std::string started_order(const std::string& console) {
    std::string names;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[ RUN      ] ", 0) == 0) names += line + "\n";
    return names;
}

// The console with each "(N ms)" and "(N ms total)" as "(T ms)".
inline std::string masked_times(const std::string& console) {
    static const std::regex time(R"(\(\d+ ms( total)?\))");
    return std::regex_replace(console, time, "(T ms$1)");
}

// The lines GoogleTest's tools read: the markers of tests and the summary,
// times masked, as a sorted set.
inline std::multiset<std::string> marker_lines(const std::string& console) {
    static const std::regex marker(
        R"(^\[( RUN      |       OK | DISABLED |  FAILED  |  SKIPPED |  PASSED  |==========)\] .*|^ *\d+ FAILED TESTS?$|^  YOU HAVE \d+ DISABLED TESTS?$)");
    std::multiset<std::string> lines;
    std::istringstream in(masked_times(console));
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, marker)) lines.insert(line);
    return lines;
}

}  // namespace testing_support
