#pragma once
// The matchers of the mocking library, for EXPECT_THAT and ASSERT_THAT.
// Mocking itself (MOCK_METHOD, EXPECT_CALL, ON_CALL) is not provided: a use
// fails to compile, saying so.

#include "gtest/gtest.h"

namespace caserunner::gtest {
template <bool Used = false>
constexpr bool mocking_unsupported() {
    static_assert(Used, "this GoogleTest front-end provides matchers, not mocking: MOCK_METHOD, EXPECT_CALL "
                        "and ON_CALL need GoogleTest's own gmock (link GTest::gmock)");
    return true;
}
}  // namespace caserunner::gtest

#define CASERUNNER_GMOCK_UNSUPPORTED_(...) static_assert(::caserunner::gtest::mocking_unsupported<>(), "")
#define MOCK_METHOD(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define MOCK_METHOD0(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define MOCK_METHOD1(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define MOCK_METHOD2(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define MOCK_METHOD3(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define MOCK_CONST_METHOD0(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define MOCK_CONST_METHOD1(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define EXPECT_CALL(...) CASERUNNER_GMOCK_UNSUPPORTED_()
#define ON_CALL(...) CASERUNNER_GMOCK_UNSUPPORTED_()
