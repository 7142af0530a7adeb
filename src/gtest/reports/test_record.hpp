#pragma once
// What the front-end records of one test as it runs (its failures and skip,
// its properties, when it started and how long it took), carried with the
// test's outcome to the process that reports, for GoogleTest's console, XML
// and JSON. The bytes cross from a worker: decoding checks every length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caserunner::gtest {

struct TestPart {
    enum class Kind : std::uint8_t { NonFatal = 1, Fatal = 2, Skip = 3 };
    Kind kind = Kind::NonFatal;
    std::string file;  // empty: "unknown file"
    int line = -1;
    std::string message;  // with the trace, as GoogleTest keeps it

    // "file:line" or "unknown file", as GoogleTest writes a part's place.
    std::string location() const;
};

struct TestRecord {
    std::vector<TestPart> parts;
    std::vector<std::pair<std::string, std::string>> properties;
    // RecordProperty in its suite's SetUpTestSuite or TearDownTestSuite, and
    // in an environment's SetUp, run inside this test: the suite's and the
    // run's properties.
    std::vector<std::pair<std::string, std::string>> suite_properties;
    std::vector<std::pair<std::string, std::string>> run_properties;
    std::int64_t start_ms = 0;     // wall clock, milliseconds since the epoch
    std::int64_t elapsed_us = 0;   // the test's own time, its fixture's life
    bool ran = false;              // its fixture was made (not stopped by a set-up)
};

std::string encode(const TestRecord& record);
// Sets KEY to VALUE, in KEY's first place if it was set before.
void set_property(std::vector<std::pair<std::string, std::string>>& properties, const std::string& key,
                  const std::string& value);
// Nothing when the bytes are not a record.
std::optional<TestRecord> decode(std::string_view bytes);

}  // namespace caserunner::gtest
