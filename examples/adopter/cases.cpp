// Four cases: two pass, one fails, one is ignored.
#include <caserunner/cases.hpp>

#include <stdexcept>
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

// The checks beyond equality, each with the text it adds on failure.
RUNNER_CASE(uses_the_vocabulary) {
    const std::vector<int> values{3, 1, 2};
    CHECK(!values.empty(), "the list was filled above");
    caserunner::check_ne(values.front(), 0);
    caserunner::check_lt(values.size(), 4u, "three values fit");
    caserunner::check_ge(values.back(), 2);
    caserunner::check_near(0.1 + 0.2, 0.3, caserunner::absolute(1e-12));
    caserunner::check_near(1000.0, 1000.5, caserunner::relative(1e-3), "within a thousandth");
    caserunner::check_throws<std::out_of_range>([&] { (void)values.at(7); });
    caserunner::check_throws_with<std::out_of_range>([&] { (void)values.at(7); }, "7");
    caserunner::check_nothrow([&] { (void)values.at(2); });
}
