// A GoogleTest suite as teams write them: fixtures, the assertion families,
// matchers, death tests, value printing. The suite Fails fails on purpose,
// one way per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace shop {

struct Price {
    int cents;
    bool operator==(const Price& other) const { return cents == other.cents; }
};
// Shown through PrintTo, as GoogleTest users write it.
void PrintTo(const Price& price, std::ostream* out) { *out << price.cents / 100 << "." << price.cents % 100 << " EUR"; }

// Compared by code alone; a failed comparison prints it through the operator<< below, found
// because it lives in the same namespace.
struct Sku {
    std::string code;
    bool operator==(const Sku& other) const { return code == other.code; }
};
std::ostream& operator<<(std::ostream& out, const Sku& sku) { return out << "sku:" << sku.code; }

// Shown as its bytes (no padding: every byte is set).
struct Opaque {
    // Only members that leave no gap keep the shown bytes defined: a char ahead of an int would
    // bring unset padding into the dump.
    int a;
    int b;
    bool operator==(const Opaque& other) const { return a == other.a && b == other.b; }
};

// Empty text is refused here; text that doesn't start with a number makes std::stoi throw
// std::invalid_argument too, and a number too large for int std::out_of_range. Trailing characters
// are ignored, so "3x" gives 3.
int parse_quantity(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty quantity");
    return std::stoi(text);
}

}  // namespace shop

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

// --- plain tests and the assertion families --------------------------------------------
TEST(Assertions, Comparisons) {
    EXPECT_EQ(2 + 2, 4);
    EXPECT_NE(1, 2);
    EXPECT_LT(1, 2);
    EXPECT_LE(2, 2);
    EXPECT_GT(3, 2);
    EXPECT_GE(3, 3);
    ASSERT_TRUE(true) << "never shown";
    ASSERT_FALSE(false);
}

TEST(Assertions, Strings) {
    const char* name = "basket";
    // Compares the characters; EXPECT_EQ on two C string pointers would compare their addresses.
    EXPECT_STREQ(name, "basket");
    EXPECT_STRNE(name, "cart");
    EXPECT_STRCASEEQ(name, "BASKET");
    EXPECT_STRCASENE(name, "CART");
    EXPECT_EQ(std::string(name), "basket");
}

TEST(Assertions, FloatingPoint) {
    EXPECT_FLOAT_EQ(0.1f + 0.2f, 0.3f);
    // As doubles the sum is 0.30000000000000004, one representable step from 0.3, so == would
    // fail; this check allows four steps.
    EXPECT_DOUBLE_EQ(0.1 + 0.2, 0.3);
    EXPECT_NEAR(3.14159, 3.14, 0.01);
    EXPECT_PRED_FORMAT2(testing::DoubleLE, 1.0, 1.0);
}

TEST(Assertions, Exceptions) {
    EXPECT_THROW(shop::parse_quantity(""), std::invalid_argument);
    EXPECT_ANY_THROW(shop::parse_quantity(""));
    EXPECT_NO_THROW(shop::parse_quantity("3"));
    // Passes because std::invalid_argument derives from std::logic_error: a base class of the
    // thrown type is enough.
    ASSERT_THROW(shop::parse_quantity(""), std::logic_error);
}

bool is_even(int n) { return n % 2 == 0; }
// The divisor comes first and must not be zero: divides(3, 9) tests 9 % 3 == 0.
bool divides(int d, int n) { return n % d == 0; }
// Carries its explanation with the verdict, so a failing EXPECT_TRUE or EXPECT_FALSE can print the
// number and not just true or false.
testing::AssertionResult is_positive(int n) {
    if (n > 0) return testing::AssertionSuccess() << n << " is positive";
    return testing::AssertionFailure() << n << " is not positive";
}

TEST(Assertions, PredicatesAndResults) {
    EXPECT_PRED1(is_even, 4);
    EXPECT_PRED2(divides, 3, 9);
    EXPECT_TRUE(is_positive(5));
    EXPECT_FALSE(is_positive(-5));
}

TEST(Assertions, ExplicitOutcomes) {
    SUCCEED() << "noted, never shown";
    // The constant condition keeps the macro compiled but never run. FAIL returns from the
    // function, so it fits only where a plain return is allowed.
    if (false) FAIL() << "not reached";
    if (false) ADD_FAILURE() << "not reached";
}

TEST(Matchers, OnValuesStringsAndContainers) {
    const std::vector<int> basket = {3, 1, 2};
    EXPECT_THAT(basket, ElementsAre(3, 1, 2));
    // Takes the elements in any order, where ElementsAre above needs exactly 3, 1, 2.
    EXPECT_THAT(basket, testing::UnorderedElementsAre(1, 2, 3));
    EXPECT_THAT(basket, testing::Contains(2));
    EXPECT_THAT(basket, testing::SizeIs(3));
    EXPECT_THAT(basket, testing::Not(testing::IsEmpty()));
    EXPECT_THAT(basket, testing::Each(testing::Gt(0)));
    EXPECT_THAT(std::string("checkout done"), AllOf(HasSubstr("out"), testing::StartsWith("check"),
                                                     testing::EndsWith("done"), testing::ContainsRegex("o+u")));
    EXPECT_THAT(7, testing::AnyOf(testing::Eq(7), testing::Lt(0)));
    EXPECT_THAT(7, testing::_);
    const std::map<std::string, int> stock = {{"apple", 3}};
    // A map iterates in key order, which makes an ordered matcher usable on it.
    EXPECT_THAT(stock, ElementsAre(testing::Pair("apple", 3)));
    EXPECT_THAT(0.1 + 0.2, testing::DoubleEq(0.3));
}

MATCHER(IsEven, "") { return arg % 2 == 0; }
// The listener text adds the reason to a mismatch: 8 against 3 reports a remainder of 2. A
// parameter of 0 would divide by zero.
MATCHER_P(IsDivisibleBy, n, "") {
    *result_listener << "the remainder is " << (arg % n);
    return arg % n == 0;
}

TEST(Matchers, WrittenWithMatcherMacros) {
    EXPECT_THAT(4, IsEven());
    EXPECT_THAT(9, IsDivisibleBy(3));
    EXPECT_THAT(7, testing::Not(IsEven()));
}

TEST(Traces, ScopedTraceAndHelpers) {
    for (int i = 0; i < 3; ++i) {
        // The trace lasts until the end of this iteration's scope, so each pass carries only its
        // own value of i.
        SCOPED_TRACE(testing::Message() << "i = " << i);
        EXPECT_LT(i, 3);
    }
}

// --- fixtures ---------------------------------------------------------------------------
class Cart : public testing::Test {
protected:
    // Runs once, before the first test of the suite, so the tests share one catalogue; a test that
    // changed it would affect those after it.
    static void SetUpTestSuite() { shared_catalogue = new std::vector<std::string>{"apple", "pear"}; }
    static void TearDownTestSuite() {
        delete shared_catalogue;
        shared_catalogue = nullptr;
    }
    // Each test gets a new fixture object and this call before its body, so every body starts with
    // exactly one item.
    void SetUp() override { items.push_back("apple"); }
    void TearDown() override { items.clear(); }

    int count() const { return static_cast<int>(items.size()); }

    std::vector<std::string> items;
    static std::vector<std::string>* shared_catalogue;
};
// A static data member that isn't inline needs this one definition outside the class, or linking
// fails.
std::vector<std::string>* Cart::shared_catalogue = nullptr;

TEST_F(Cart, StartsWithWhatSetUpAdded) {
    EXPECT_EQ(count(), 1);
    ASSERT_NE(shared_catalogue, nullptr);
    EXPECT_EQ(shared_catalogue->size(), 2u);
}

TEST_F(Cart, MembersAreReachedUnqualified) {
    items.push_back("pear");
    // "apple" comes from SetUp and "pear" from the line above, in that order.
    EXPECT_THAT(items, ElementsAre("apple", "pear"));
}

// The older names of the suite-wide hooks.
class Ledger : public testing::Test {
protected:
    static void SetUpTestCase() { opened = true; }
    static void TearDownTestCase() { opened = false; }
    static bool opened;
};
bool Ledger::opened = false;

TEST_F(Ledger, OpensOnceForTheSuite) { EXPECT_TRUE(opened); }

TEST(Files, TempDirIsWritable) {
    const std::string path = testing::TempDir() + "gtest_example_note.txt";
    {
        // The inner scope closes the stream, which flushes the text to disk before the file is
        // opened for reading.
        std::ofstream out(path);
        out << "noted";
    }
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "noted");
    std::remove(path.c_str());
}

TEST(Introspection, CurrentTestInfo) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // No test info exists outside a running test; the fatal check stops before the null pointer
    // would be dereferenced below.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->test_suite_name(), "Introspection");
    EXPECT_STREQ(info->name(), "CurrentTestInfo");
}

TEST(Skips, SkippedAtRunTime) {
    // Returns from the body at once, so the failure below is never recorded.
    GTEST_SKIP() << "the device is not attached";
    ADD_FAILURE() << "not reached";
}

// The prefix on the suite name disables all its tests; on a test name, as below, just that one.
// Both are still compiled.
TEST(DISABLED_Suites, AreNotRun) { FAIL() << "disabled"; }
TEST(Skips, DISABLED_TestsAreNotRun) { FAIL() << "disabled"; }

// --- death tests ----------------------------------------------------------------------------
TEST(ExitDeathTest, EndingsAndTheirOutput) {
    // The statement runs in a child process, whose stderr must match the pattern; the dot stands
    // for any one character, here the "a" of "basket".
    EXPECT_DEATH(
        {
            std::fprintf(stderr, "corrupt basket\n");
            std::abort();
        },
        "corrupt b.sket");
    EXPECT_EXIT(std::exit(3), testing::ExitedWithCode(3), "");
    // Expects death by the signal itself; a child that exits normally, whatever its code, wouldn't
    // satisfy this predicate.
    EXPECT_EXIT(std::raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
    ASSERT_DEATH(std::abort(), "");
}

// --- failing on purpose: each failure as the report shows it ---------------------------------
TEST(Fails, EqualityWithAMessage) {
    const int items = 3;
    EXPECT_EQ(items, 4) << "after adding one item";
    // PrintTo shows these as 2.50 EUR and 1.99 EUR: 250 / 100 is 2 and 250 % 100 is 50.
    EXPECT_EQ(shop::Price{250}, shop::Price{199});
}

TEST(Fails, NonFatalGoesOnFatalReturns) {
    EXPECT_TRUE(false) << "first";
    // The EXPECT above records its failure and goes on; this one records a second and returns, so
    // the report holds two.
    ASSERT_FALSE(true) << "second";
    ADD_FAILURE() << "not reached";
}

TEST(Fails, ValuesArePrinted) {
    EXPECT_EQ(shop::Sku{"A-1"}, shop::Sku{"B-2"});
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), std::vector<std::string>({"a"}));
    // Only b differs, 2 against 3, so the two byte dumps differ only in that member's bytes.
    EXPECT_EQ(shop::Opaque({1, 2}), shop::Opaque({1, 3}));
    EXPECT_EQ(std::optional<int>(), std::optional<int>(4));
}

TEST(Fails, MatchersExplain) {
    // The mismatch is at index 1, where 5 stands against 2; the elements on either side match.
    EXPECT_THAT(std::vector<int>({1, 5, 3}), ElementsAre(1, 2, 3));
    EXPECT_THAT(8, IsDivisibleBy(3));
}

TEST(Fails, TraceNamesTheIteration) {
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "i = " << i);
        // Passes for i = 0 and fails for i = 1, so the one failure carries the trace "i = 1".
        EXPECT_EQ(i, 0);
    }
}

// The std::invalid_argument leaves the body uncaught; the framework catches it and reports it as
// this test's failure.
TEST(Fails, ExceptionInTheBody) { shop::parse_quantity(""); }

TEST(Fails, AThreadOfTheTest) {
    std::thread worker([] { ADD_FAILURE() << "from a thread the test started"; });
    // Joining before the body ends makes sure the thread's failure is recorded while this test is
    // still the current one.
    worker.join();
}

TEST(Fails, HasFailureSeesEarlierOnes) {
    EXPECT_EQ(1, 2);
    // The failed EXPECT_EQ didn't end the test, so HasFailure() is already true here and a second
    // failure is added.
    if (HasFailure()) ADD_FAILURE() << "HasFailure() is true";
}

// std::puts returns and the child lives on, which is itself the failure, whatever the pattern
// says.
TEST(Fails, DeathTestThatDoesNotDie) { EXPECT_DEATH(std::puts("still here"), "never"); }

TEST(Fails, ExplicitFailure) { FAIL() << "by hand"; }

}  // namespace
