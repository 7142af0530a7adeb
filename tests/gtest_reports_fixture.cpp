// What a team's suite shows its people, CI server and IDE: tests that pass,
// fail (with values, messages and traces), skip, are disabled, are typed or
// value-parameterised, record properties, print, take time and throw.
// Built on the front-end and on GoogleTest; the report tests compare what
// each prints and writes. REPORTS_CRASH=1 makes a test crash, REPORTS_HANG=1
// one never end, REPORTS_BYTES=1 one fail with bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

bool wanted(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::string(value) == "1";
}

class Announcing : public ::testing::Environment {
public:
    void SetUp() override { ::testing::Test::RecordProperty("environment", "staging"); }
    void TearDown() override {}
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Announcing);

int Twice(int n) { return 2 * n; }

}  // namespace

TEST(Arithmetic, Adds) { EXPECT_EQ(Twice(2), 4); }

TEST(Arithmetic, ComparesWithAMessage) {
    const int items = 3;
    EXPECT_EQ(items, 4) << "after adding one item";
}

TEST(Arithmetic, StopsAtTheFirstFatalFailure) {
    ASSERT_TRUE(Twice(1) == 3) << "first";
    EXPECT_TRUE(false) << "never reached";
}

TEST(Arithmetic, DISABLED_NotYet) { FAIL() << "disabled tests do not run"; }

TEST(Text, Prints) {
    std::cout << "a line on standard output\n";
    std::cerr << "a line on standard error\n";
    EXPECT_EQ(std::string("abc").size(), 3u);
}

TEST(Text, TracesTheIteration) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        EXPECT_LT(i, 2);
    }
}

TEST(Text, EscapesMarkup) { EXPECT_EQ(std::string("<a href=\"x\">&</a>"), "plain"); }

TEST(Skips, AtRunTime) { GTEST_SKIP() << "not on this machine"; }

TEST(Skips, WithoutAMessage) { GTEST_SKIP(); }

TEST(Properties, AreRecorded) {
    RecordProperty("ticket", "TRK-7");
    RecordProperty("attempts", 3);
}

TEST(Timing, TakesAWhile) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SUCCEED();
}

TEST(Exceptions, EscapeTheBody) { throw std::runtime_error("disk full"); }

class Fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new std::vector<int>{1, 2, 3};
        RecordProperty("dataset", "small");
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
        RecordProperty("cleaned", 1);
    }
    static std::vector<int>* shared;
};
std::vector<int>* Fixture::shared = nullptr;

TEST_F(Fixture, SeesTheSharedState) { ASSERT_NE(shared, nullptr); EXPECT_EQ(shared->size(), 3u); }
TEST_F(Fixture, FailsOnTheSharedState) { EXPECT_EQ(shared->front(), 0); }

class Doubling : public ::testing::TestWithParam<int> {};
TEST_P(Doubling, IsEven) { EXPECT_EQ(Twice(GetParam()) % 2, 0); }
TEST_P(Doubling, IsSmall) { EXPECT_LT(Twice(GetParam()), 10) << "for " << GetParam(); }
INSTANTIATE_TEST_SUITE_P(Numbers, Doubling, ::testing::Values(1, 7));

template <class T>
class Sizes : public ::testing::Test {};
using SizeTypes = ::testing::Types<char, int>;
TYPED_TEST_SUITE(Sizes, SizeTypes);
TYPED_TEST(Sizes, AreAtMostFour) { EXPECT_LE(sizeof(TypeParam), 4u); }
TYPED_TEST(Sizes, AreOne) { EXPECT_EQ(sizeof(TypeParam), 1u); }

// Placed where each TYPED_TEST_P is, not where the suite is instantiated.
template <class T>
class Widths : public ::testing::Test {};
TYPED_TEST_SUITE_P(Widths);
TYPED_TEST_P(Widths, AreWhole) { EXPECT_EQ(TypeParam(1) / 2 * 2, TypeParam(0)); }
TYPED_TEST_P(Widths, AreSigned) { EXPECT_LT(TypeParam(-1), TypeParam(0)); }
REGISTER_TYPED_TEST_SUITE_P(Widths, AreWhole, AreSigned);
using WidthTypes = ::testing::Types<short, long>;
INSTANTIATE_TYPED_TEST_SUITE_P(Integral, Widths, WidthTypes);

TEST(Misbehaves, Crashes) {
    if (!wanted("REPORTS_CRASH")) GTEST_SKIP() << "REPORTS_CRASH is not 1";
    std::raise(SIGSEGV);
}

TEST(Misbehaves, Hangs) {
    if (!wanted("REPORTS_HANG")) GTEST_SKIP() << "REPORTS_HANG is not 1";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(Misbehaves, FailsWithRawBytes) {
    if (!wanted("REPORTS_BYTES")) GTEST_SKIP() << "REPORTS_BYTES is not 1";
    RecordProperty("raw", "\xff\xfe");
    EXPECT_EQ(std::string("caf\xe9 ]]> \x01"), "cafe") << "\xc3\x28";
}
