// vocabulary_fixture: the declaration forms beyond RUNNER_CASE (table rows,
// fixtures, an expected exception type, a template function), skips at run
// time and checks that fail with a message, run end to end by
// vocabulary_e2e_test.
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "caserunner/cases.hpp"

namespace {

RUNNER_CASE(check_with_message) { caserunner::check_lt(5, 2.5, "five is not below 2.5"); }

RUNNER_CASE(passes) { std::puts("passing output"); }

RUNNER_CASE(skip_plain) { caserunner::skip(); }

RUNNER_CASE(skip_with_reason) {
    std::puts("output before the skip");
    caserunner::skip("no device attached");
}

// A skip is not an abort: a case that expects one is still ignored.
RUNNER_CASE(skip_in_should_panic, caserunner::should_panic) { caserunner::skip("not here"); }

// Code that catches std::exception does not swallow a skip.
RUNNER_CASE(skip_through_catch) {
    try {
        caserunner::skip("through a catch");
    } catch (const std::exception&) {
        std::puts("swallowed");
    }
}

RUNNER_CASE(throws_other_type) {
    caserunner::check_throws<std::invalid_argument>([] { throw std::out_of_range("index 9"); });
}

// One case per row, each named words::LABEL.
struct Row {
    std::string_view label;
    std::string_view text;
    int count;
};
constexpr Row kRows[] = {{"empty", "", 0}, {"two", "a b", 2}, {"miscounted", "a b c", 2}};

int count_words(std::string_view text) {
    int count = text.empty() ? 0 : 1;
    for (const char c : text) count += c == ' ' ? 1 : 0;
    return count;
}

RUNNER_TABLE_CASE(words, kRows, const Row& row) { caserunner::check_eq(count_words(row.text), row.count, row.text); }

// A fixture that says when it is made and destroyed; `fail_in` chooses
// where it fails.
struct Journal {
    Journal() { std::puts("journal opened"); }
    ~Journal() noexcept(false) {
        std::puts("journal closed");
        if (fail_when_closed) caserunner::check_eq(entries, 0, "entries left when closed");
    }
    int entries = 0;
    bool fail_when_closed = false;
};

RUNNER_FIXTURE_CASE(fixture_passes, Journal) {
    fixture.entries = 1;
    std::puts("body ran");
}
RUNNER_FIXTURE_CASE(fixture_body_fails, Journal) { CHECK(fixture.entries == 1); }
RUNNER_FIXTURE_CASE(fixture_destructor_fails, Journal) {
    fixture.entries = 2;
    fixture.fail_when_closed = true;
}

struct Unopenable {
    Unopenable() { caserunner::support::abort_with("cannot open"); }
    ~Unopenable() { std::puts("never destroyed"); }
};
RUNNER_FIXTURE_CASE(fixture_constructor_fails, Unopenable) { std::puts("never run"); }

RUNNER_CASE(panics_as_base, caserunner::should_panic_as<std::logic_error>) { throw std::invalid_argument("bad"); }
RUNNER_CASE(panics_as_other_type, caserunner::should_panic_as<std::invalid_argument>) {
    throw std::runtime_error("not an argument");
}
RUNNER_CASE(panics_as_failed_check, caserunner::should_panic_as<std::invalid_argument>("x")) { CHECK(1 > 2); }

// Template functions declare as they are written.
template <int N>
void below_three() {
    caserunner::check_lt(N, 3);
}
RUNNER_CASE_FUNCTION(below_three<1>);
RUNNER_CASE_FUNCTION(below_three<4>);

}  // namespace
