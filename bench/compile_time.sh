#!/usr/bin/env bash
# CPU time to compile a file of 25 cases at -O0: the case runner's
# declarations and checks against GoogleTest's, each the best of 3.
# usage: bench/compile_time.sh [CXX]   (from the project root)
set -euo pipefail
cxx=${1:-g++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each case uses the checks an author reaches for: equality, an ordering, a
# tolerance, an exception, a condition with a message; plus a fixture.
{
    echo '#include <caserunner/cases.hpp>'
    echo '#include <stdexcept>'
    echo '#include <string>'
    echo '#include <vector>'
    echo 'namespace {'
    echo 'struct Numbers { std::vector<int> values{1, 2, 3}; };'
    for i in $(seq 1 20); do
        echo "RUNNER_CASE(case_$i) {"
        echo "    const std::string text = \"value $i\";"
        echo "    caserunner::check_eq(text.size(), std::string(\"value $i\").size());"
        echo "    caserunner::check_lt($i, 100, \"small\");"
        echo "    caserunner::check_near(0.1 * $i, $i / 10.0, caserunner::absolute(1e-9));"
        echo "    caserunner::check_throws<std::out_of_range>([&] { (void)text.at(100); });"
        echo "    CHECK(!text.empty(), \"text\");"
        echo "}"
    done
    for i in $(seq 21 25); do
        echo "RUNNER_FIXTURE_CASE(fixture_case_$i, Numbers) { caserunner::check_eq(fixture.values.size(), 3u); }"
    done
    echo '}  // namespace'
} >"$work/caserunner_cases.cpp"

{
    echo '#include <gtest/gtest.h>'
    echo '#include <stdexcept>'
    echo '#include <string>'
    echo '#include <vector>'
    echo 'namespace {'
    echo 'struct Numbers : ::testing::Test { std::vector<int> values{1, 2, 3}; };'
    for i in $(seq 1 20); do
        echo "TEST(Cases, case_$i) {"
        echo "    const std::string text = \"value $i\";"
        echo "    EXPECT_EQ(text.size(), std::string(\"value $i\").size());"
        echo "    EXPECT_LT($i, 100) << \"small\";"
        echo "    EXPECT_NEAR(0.1 * $i, $i / 10.0, 1e-9);"
        echo "    EXPECT_THROW((void)text.at(100), std::out_of_range);"
        echo "    EXPECT_TRUE(!text.empty()) << \"text\";"
        echo "}"
    done
    for i in $(seq 21 25); do
        echo "TEST_F(Numbers, fixture_case_$i) { EXPECT_EQ(values.size(), 3u); }"
    done
    echo '}  // namespace'
} >"$work/gtest_cases.cpp"

cpu_seconds() {
    local best=""
    for _ in 1 2 3; do
        local t
        t=$( { /usr/bin/time -f '%U %S' "$cxx" -std=c++20 -O0 -Iinclude -c "$1" -o "$work/out.o"; } 2>&1 | tail -n 1 |
            awk '{ printf "%.2f", $1 + $2 }')
        if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
    done
    echo "$best"
}

echo "25 cases at -O0 with $cxx, CPU seconds (best of 3):"
echo "  caserunner: $(cpu_seconds "$work/caserunner_cases.cpp")"
echo "  GoogleTest: $(cpu_seconds "$work/gtest_cases.cpp")"
