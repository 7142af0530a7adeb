/*
 * Runs a statement while an interceptor collects its outcomes in a local array, then judges that
 * array once the interceptor is gone. single_failure_check returns text only when the expectation
 * is not met, and the macro reports that text as a nonfatal failure of the running test. The four
 * public macros differ only in the failure type and the threads covered.
 */
#pragma once
// Checking that code reports failures: EXPECT_FATAL_FAILURE and
// EXPECT_NONFATAL_FAILURE (and their _ON_ALL_THREADS forms), and the
// interceptor they are built on, ScopedFakeTestPartResultReporter. What is
// intercepted is not the running test's outcome.

#include <string>

#include "gtest/gtest.h"

namespace testing {

class ScopedFakeTestPartResultReporter : public TestPartResultReporterInterface {
public:
    enum InterceptMode { INTERCEPT_ONLY_CURRENT_THREAD, INTERCEPT_ALL_THREADS };
    explicit ScopedFakeTestPartResultReporter(TestPartResultArray* result);
    ScopedFakeTestPartResultReporter(InterceptMode mode, TestPartResultArray* result);
    ~ScopedFakeTestPartResultReporter() override;
    // A copy would hold the same result_ and previous_, and its destructor would run for them a
    // second time.
    ScopedFakeTestPartResultReporter(const ScopedFakeTestPartResultReporter&) = delete;
    ScopedFakeTestPartResultReporter& operator=(const ScopedFakeTestPartResultReporter&) = delete;

    void ReportTestPartResult(const TestPartResult& result) override;

private:
    InterceptMode mode_;
    // Not owned: the macro passes the address of a local array, which must outlive the
    // interceptor.
    TestPartResultArray* result_;
    TestPartResultReporterInterface* previous_;
};

}  // namespace testing

namespace caserunner::gtest {
// Empty when `results` hold exactly one outcome of `type` whose message
// contains `substring`; otherwise the failure's text.
std::string single_failure_check(const ::testing::TestPartResultArray& results, ::testing::TestPartResult::Type type,
                                 const std::string& substring);
}  // namespace caserunner::gtest

// The innermost lambda confines a return, such as the one a fatal assertion makes, so the check
// still runs. The inner block destroys the interceptor before the results are read. The substring
// is evaluated after the statement has run. The type and mode are bare enumerator names, as the
// macro adds their scope.
#define CASERUNNER_GTEST_EXPECT_FAILURE_(statement, type, substring, mode)                                    \
    CASERUNNER_GTEST_BLOCK_                                                                                   \
    if (const ::std::string caserunner_gtest_failure = [&]() -> ::std::string {                              \
            ::testing::TestPartResultArray caserunner_gtest_results;                                         \
            {                                                                                                 \
                const ::testing::ScopedFakeTestPartResultReporter caserunner_gtest_interceptor(              \
                    ::testing::ScopedFakeTestPartResultReporter::mode, &caserunner_gtest_results);           \
                [&]() -> void { statement; }();                                                              \
            }                                                                                                 \
            return ::caserunner::gtest::single_failure_check(caserunner_gtest_results,                        \
                                                             ::testing::TestPartResult::type, (substring));  \
        }();                                                                                                  \
        caserunner_gtest_failure.empty())                                                                     \
        ;                                                                                                     \
    else                                                                                                      \
        CASERUNNER_GTEST_NONFATAL_(caserunner_gtest_failure.c_str())

// The statement is an ordinary macro argument, so a comma outside parentheses would split it. A
// nonfatal failure followed by a fatal one makes two outcomes and does not pass.
#define EXPECT_FATAL_FAILURE(statement, substring) \
    CASERUNNER_GTEST_EXPECT_FAILURE_(statement, kFatalFailure, substring, INTERCEPT_ONLY_CURRENT_THREAD)
// Threads the statement starts should finish within it, because the interceptor and the array end
// soon after.
#define EXPECT_FATAL_FAILURE_ON_ALL_THREADS(statement, substring) \
    CASERUNNER_GTEST_EXPECT_FAILURE_(statement, kFatalFailure, substring, INTERCEPT_ALL_THREADS)
// Execution goes on after a nonfatal failure, so two failing EXPECT checks in the statement count
// as two outcomes and are reported.
#define EXPECT_NONFATAL_FAILURE(statement, substring) \
    CASERUNNER_GTEST_EXPECT_FAILURE_(statement, kNonFatalFailure, substring, INTERCEPT_ONLY_CURRENT_THREAD)
#define EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(statement, substring) \
    CASERUNNER_GTEST_EXPECT_FAILURE_(statement, kNonFatalFailure, substring, INTERCEPT_ALL_THREADS)
