// Cases of an adopter whose own names match the runner's old top-level ones.
#include "support/text.hpp"

#include <caserunner/cases.hpp>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

namespace parser {
inline int words(std::string_view text) { return text.empty() ? 0 : 1 + static_cast<int>(std::count(text.begin(), text.end(), ' ')); }
}  // namespace parser

namespace runner {
inline int twice(int n) { return 2 * n; }
}  // namespace runner

namespace {

RUNNER_CASE(own_support_header) { caserunner::check_eq(support::shout("quiet"), "QUIET"); }

RUNNER_CASE(own_parser_and_runner) {
    caserunner::check_eq(parser::words("three little words"), 3);
    CHECK(runner::twice(21) == 42);
}

RUNNER_CASE(checks_ranges_and_spans) {
    const std::vector<int> numbers{1, 2, 3};
    caserunner::check_eq(std::span<const int>(numbers), std::vector<long>{1, 2, 3});
}

RUNNER_CASE(captures_a_thread) {
    std::thread worker = caserunner::start_thread([] { caserunner::check_eq(runner::twice(2), 4); });
    worker.join();
}

// The library's abort, thrown by code one compiler built and caught by code
// another built.
RUNNER_CASE(expected_abort, caserunner::should_panic("boom")) { caserunner::support::abort_with("boom at the site"); }

// The declaration forms whose columns and names the compiler computes:
// table rows, a fixture, an expected exception type.
struct Row {
    std::string_view label;
    int twice;
};
constexpr Row kRows[] = {{"one", 2}, {"three", 6}};
RUNNER_TABLE_CASE(doubles, kRows, const Row& row) { caserunner::check_eq(runner::twice(row.twice / 2), row.twice); }

struct Counter {
    int count = 1;
};
RUNNER_FIXTURE_CASE(counts_from_one, Counter) { caserunner::check_eq(++fixture.count, 2); }

RUNNER_CASE(rejects_bad_input, caserunner::should_panic_as<std::invalid_argument>) {
    throw std::invalid_argument("bad input");
}

}  // namespace
