// duplicate_label_fixture: a table with two rows of one label, which is two
// cases of one name.
#include <string_view>

#include "caserunner/cases.hpp"

namespace {

struct Row {
    std::string_view label;
    int value;
};
constexpr Row kRows[] = {{"first", 1}, {"same", 2}, {"same", 3}};

RUNNER_TABLE_CASE(rows, kRows, const Row& row) { CHECK(row.value > 0); }

}  // namespace
