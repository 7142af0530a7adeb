// vocabulary_fixture: cases that skip at run time and checks that fail with
// a message, run end to end by vocabulary_e2e_test.
#include <cstdio>
#include <stdexcept>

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

}  // namespace
