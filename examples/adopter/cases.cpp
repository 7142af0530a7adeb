// Three cases: one passes, one fails, one is ignored.
#include <caserunner/cases.hpp>

#include <string>
#include <vector>

RUNNER_CASE(adds_up) {
    const std::vector<int> values{1, 2, 3};
    int sum = 0;
    for (int v : values) sum += v;
    caserunner::check_eq(sum, 6);
    CHECK(!values.empty());
}

RUNNER_CASE(greets_by_name, caserunner::kind::integration) {
    const std::string greeting = "hello, " + std::string("world");
    caserunner::check_eq(greeting, "hello world");
}

RUNNER_CASE(talks_to_the_network, caserunner::ignore("needs network")) {
    CHECK(false);
}
