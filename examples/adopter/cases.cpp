// Cases in every declaration form: all pass but one, which fails, and one
// that is ignored.
#include <caserunner/cases.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

RUNNER_CASE(adds_up) {
    const std::vector<int> values{1, 2, 3};
    int sum = 0;
    for (int v : values) sum += v;
    caserunner::check_eq(sum, 6);
    CHECK(!values.empty());
    // A directory of the case's own: a fixed name there collides with no
    // other case, and what is left goes when the case passes.
    std::ofstream(caserunner::case_directory() + "/sum.txt") << sum << '\n';
    std::ifstream written(caserunner::case_directory() + "/sum.txt");
    int read = 0;
    written >> read;
    caserunner::check_eq(read, 6);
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
    caserunner::check_le(values.at(1), 1);
    caserunner::check_gt(values.size(), 0u);
    caserunner::check_near(0.1 + 0.2, 0.3, caserunner::absolute(1e-12));
    caserunner::check_near(1000.0, 1000.5, caserunner::relative(1e-3), "within a thousandth");
    caserunner::check_near(1e-15, 0.0, caserunner::absolute_or_relative(1e-12, 1e-6));
    caserunner::check_throws<std::out_of_range>([&] { (void)values.at(7); });
    caserunner::check_throws_with<std::out_of_range>([&] { (void)values.at(7); }, "7");
    caserunner::check_nothrow([&] { (void)values.at(2); });
}

// An expected exception of a type (or one derived from it).
RUNNER_CASE(validates_input, caserunner::should_panic_as<std::invalid_argument>("negative")) {
    const int count = -1;
    if (count < 0) throw std::invalid_argument("negative count");
}

// Skipped at run time where there is no display: CTest shows it as skipped.
RUNNER_CASE(waits_for_a_display) {
    if (std::getenv("ADOPTER_DISPLAY") == nullptr) caserunner::skip("no display");
}

// One case per row, named words_in::empty and words_in::two.
struct WordsRow {
    std::string_view label;
    std::string_view text;
    int words;
};
constexpr WordsRow kWordsRows[] = {{"empty", "", 0}, {"two", "to be", 2}};

RUNNER_TABLE_CASE(words_in, kWordsRows, const WordsRow& row) {
    int words = row.text.empty() ? 0 : 1;
    for (const char c : row.text) words += c == ' ' ? 1 : 0;
    caserunner::check_eq(words, row.words, row.text);
}

// A fixture made before the body and destroyed after it; the body reaches
// it as `fixture`.
struct Journal {
    std::vector<std::string> entries{"opened"};
};

RUNNER_FIXTURE_CASE(writes_a_journal, Journal) {
    fixture.entries.push_back("written");
    caserunner::check_eq(fixture.entries.size(), 2u);
}

// A template function registered as it is written: the case zero_is_below<3>.
template <int N>
void zero_is_below() {
    caserunner::check_lt(0, N);
}
RUNNER_CASE_FUNCTION(zero_is_below<3>);
