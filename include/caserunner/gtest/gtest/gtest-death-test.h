#pragma once
// Death tests: the statement runs in a child process (a fork of the one
// running the test), and the test checks how the child ended and what it
// wrote.

#include <functional>
#include <string>
#include <type_traits>

#include "gtest/gtest-matchers.h"

#define GTEST_HAS_DEATH_TEST 1

namespace testing {

// Exit predicates, given the child's wait status.
class ExitedWithCode {
public:
    explicit ExitedWithCode(int code) : code_(code) {}
    bool operator()(int status) const;

private:
    int code_;
};

class KilledBySignal {
public:
    explicit KilledBySignal(int signal) : signal_(signal) {}
    bool operator()(int status) const;

private:
    int signal_;
};

}  // namespace testing

namespace caserunner::gtest {

// EXPECT_DEATH's predicate: any ending but exit status 0.
struct DiesAbnormally {
    bool operator()(int status) const;
};

// What the child's output must satisfy: a regular expression it contains,
// or a matcher of the whole text.
struct DeathExpectation {
    std::function<bool(const std::string&)> matches;
    std::string description;
};
DeathExpectation death_expectation(const char* regex);
DeathExpectation death_expectation(const std::string& regex);
template <class M, std::enable_if_t<IsMatcher<M>, int> = 0>
DeathExpectation death_expectation(const M& matcher) {
    return {[matcher](const std::string& output) { return ::caserunner::gtest::match(matcher, output, nullptr); }, ::caserunner::gtest::describe(matcher)};
}

// Runs `statement` in a child and returns the failure text, or nothing
// when the child ended as `predicate` wants with output as expected.
// The "fast" style (the default) forks the process running the test; the
// "threadsafe" one starts the program afresh to run the test up to the
// statement, for statements that need a process of their own.
std::string death_failure(const std::function<void()>& statement, const char* statement_text,
                          const std::function<bool(int)>& predicate, const DeathExpectation& expectation,
                          const char* file, int line);

}  // namespace caserunner::gtest

#define CASERUNNER_GTEST_DEATH_(statement, predicate, expectation, fail)                                          \
    CASERUNNER_GTEST_TEXT_(::caserunner::gtest::death_failure([&]() -> void { statement; }, #statement, predicate, \
                                                              ::caserunner::gtest::death_expectation(expectation), \
                                                              __FILE__, __LINE__),                                 \
                           fail)
#define EXPECT_EXIT(statement, predicate, matcher) \
    CASERUNNER_GTEST_DEATH_(statement, predicate, matcher, CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_EXIT(statement, predicate, matcher) \
    CASERUNNER_GTEST_DEATH_(statement, predicate, matcher, CASERUNNER_GTEST_FATAL_)
#define EXPECT_DEATH(statement, matcher) EXPECT_EXIT(statement, ::caserunner::gtest::DiesAbnormally(), matcher)
#define ASSERT_DEATH(statement, matcher) ASSERT_EXIT(statement, ::caserunner::gtest::DiesAbnormally(), matcher)
#define EXPECT_DEATH_IF_SUPPORTED(statement, matcher) EXPECT_DEATH(statement, matcher)
#define ASSERT_DEATH_IF_SUPPORTED(statement, matcher) ASSERT_DEATH(statement, matcher)
#define GTEST_EXPECT_DEATH_IF_SUPPORTED_(statement, matcher) EXPECT_DEATH(statement, matcher)
#ifdef NDEBUG
// Without assertions compiled in, the statement runs in the test itself.
#define EXPECT_DEBUG_DEATH(statement, matcher) \
    do {                                       \
        statement;                             \
    } while (false)
#define ASSERT_DEBUG_DEATH(statement, matcher) EXPECT_DEBUG_DEATH(statement, matcher)
#else
#define EXPECT_DEBUG_DEATH(statement, matcher) EXPECT_DEATH(statement, matcher)
#define ASSERT_DEBUG_DEATH(statement, matcher) ASSERT_DEATH(statement, matcher)
#endif
