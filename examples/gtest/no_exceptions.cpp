// Built with -fno-exceptions -fno-rtti: ASSERT_* returns from the test
// instead of throwing, and printing needs no type information.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Point {
    int x;
    int y;
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// Gives -1 for anything but '0' to '9'; a digit becomes its distance from '0', so '7' gives 7.
int parse_digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

TEST(NoExceptions, AssertionsAndMatchers) {
    ASSERT_EQ(parse_digit('7'), 7);
    EXPECT_NE(parse_digit('x'), 0);
    EXPECT_THAT(std::vector<int>({1, 2}), testing::ElementsAre(1, 2));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Point{1, 2}), (Point{1, 2}));
}

TEST(NoExceptions, FatalFailureReturnsFromTheTest) {
    // Fails on purpose: 'x' gives -1, not 0, and the assertion's plain return leaves the line
    // below unrun.
    ASSERT_EQ(parse_digit('x'), 0) << "x is not a digit";
    ADD_FAILURE() << "not reached";
}

template <class T>
class Typed : public testing::Test {};
using Types = testing::Types<int, long>;
TYPED_TEST_SUITE(Typed, Types);
TYPED_TEST(Typed, DefaultIsZero) { EXPECT_EQ(TypeParam(), 0); }

// The trap kills a child process, so the process running the test survives to report.
TEST(NoExceptionsDeathTest, AbortIsSeen) { EXPECT_DEATH(__builtin_trap(), ""); }

}  // namespace
