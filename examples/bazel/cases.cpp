// Seven cases split over three shards: every one runs in exactly one shard.
#include <caserunner/cases.hpp>

#include <string>

namespace {

RUNNER_CASE(adds_up) { caserunner::check_eq(1 + 1, 2); }
RUNNER_CASE(concatenates) { caserunner::check_eq(std::string("a") + "b", "ab"); }
RUNNER_CASE(counts_down) {
    int n = 3;
    while (n > 0) --n;
    caserunner::check_eq(n, 0);
}
RUNNER_CASE(empty_is_empty) { CHECK(std::string().empty()); }
RUNNER_CASE(finds_a_letter) { caserunner::check_eq(std::string("abc").find('b'), 1u); }
RUNNER_CASE(multiplies) { caserunner::check_eq(6 * 7, 42); }
RUNNER_CASE(sizes_agree) { caserunner::check_eq(sizeof(char), 1u); }

}  // namespace
