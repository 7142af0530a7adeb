// What real GoogleTest suites lean on, written as they write it: standard
// names gtest.h brings without an include of their own, the helper macros
// of GoogleTest's headers in assertions of one's own, <gtest/gtest-spi.h>,
// a bare type as a type list, NULL in EQ, the tuple names, and how values
// print. Built at C++17 on the front-end and on GoogleTest: every test
// passes on both, since each checks the texts it expects itself.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

// --- names that come with gtest.h ---------------------------------------------------
TEST(Idioms, StandardNamesComeWithTheHeader) {
    std::map<std::string, std::set<int>> index;
    index["a"].insert(3);
    std::unordered_map<int, std::vector<int>> buckets{{1, {2}}};
    std::unique_ptr<int> owned(new int(4));
    std::ostringstream out;
    // The width of 3 pads the single digit on the left, so 4 comes out as two spaces and a 4.
    out << std::setw(3) << *owned;
    std::atomic<int> counter{0};
    std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    assert(index.size() == 1);
    EXPECT_EQ(out.str(), "  4");
    EXPECT_EQ(strlen("four"), 4u);
    EXPECT_GT(getpid(), 0);
    EXPECT_EQ(std::numeric_limits<unsigned char>::max(), 255);
    EXPECT_EQ(buckets.at(1).front() + counter.load(), 2);
}

// --- assertions of one's own, built from GoogleTest's pieces ------------------------
#define EXPECT_EVEN(value)            \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_     \
    if ((value) % 2 == 0)             \
        ;                             \
    else                              \
        GTEST_NONFATAL_FAILURE_("odd: " #value)
// Differs from EXPECT_EVEN in its last line: the fatal form returns from the enclosing function,
// so it fits only where a plain return is allowed. The caller supplies the semicolon.
#define ASSERT_EVEN(value)            \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_     \
    if ((value) % 2 == 0)             \
        ;                             \
    else                              \
        GTEST_FATAL_FAILURE_("odd: " #value)

// The macro pastes its two arguments into one identifier, so this defines twice_21(), the name the
// test below calls.
int GTEST_CONCAT_TOKEN_(twice_, 21)() { return 42; }

void fails_fatally_at_a_site() {
    // Reports at the file and line given here rather than at this call. Unlike FAIL(), it does not
    // return from the function.
    GTEST_MESSAGE_AT_("elsewhere.cc", 7, "from a helper", ::testing::TestPartResult::kFatalFailure) << " here";
}

TEST(Idioms, HelperMacrosBuildAssertions) {
    EXPECT_EVEN(twice_21());
    // EXPECT_EVEN expands to a complete if/else, so the else that follows pairs with the outer if.
    // As 42 == 42 holds, the FAIL() branch is not run.
    if (twice_21() == 42) EXPECT_EVEN(4);
    else FAIL() << "an else the macro must not take";
    EXPECT_NONFATAL_FAILURE(EXPECT_EVEN(3), "odd: 3");
    // The macro runs its statement inside a static function of its own, so ASSERT_EVEN's return
    // leaves that function and the test goes on. For the same reason the statement can't use the
    // test's local variables.
    EXPECT_FATAL_FAILURE(ASSERT_EVEN(5), "odd: 5");
    GTEST_SUPPRESS_UNREACHABLE_CODE_WARNING_BELOW_(EXPECT_EVEN(8));
    ::testing::TestPartResultArray results;
    {
        // While it lives, the reporter sends this thread's results to the array instead of the
        // running test. The block ends before the checks, so that their own failures reach the
        // test.
        const ::testing::ScopedFakeTestPartResultReporter reporter(&results);
        fails_fatally_at_a_site();
    }
    // Fatal on purpose: asking for result 0 of an empty array would abort the process.
    ASSERT_EQ(results.size(), 1);
    const ::testing::TestPartResult& result = results.GetTestPartResult(0);
    EXPECT_TRUE(result.fatally_failed());
    EXPECT_STREQ(result.file_name(), "elsewhere.cc");
    EXPECT_EQ(result.line_number(), 7);
    // The message, then what was streamed into it, on a line of its own.
    EXPECT_STREQ(result.message(), "from a helper\n here");
}

// --- <gtest/gtest-spi.h>: the texts of the checks themselves ------------------------
// Where each reports, as the texts below name it.
const std::string kFatalAt = std::string(__FILE__) + ":" + std::to_string(__LINE__ + 1);
void fatal() { FAIL() << "boom"; }
// The number is counted from this very line: + 1 names the next one, where nonfatal() reports.
// Keep the string and its function adjacent, as with kFatalAt above; even a comment put between
// them would make the expected texts wrong.
const std::string kNonfatalAt = std::string(__FILE__) + ":" + std::to_string(__LINE__ + 1);
void nonfatal() { ADD_FAILURE() << "soft"; }
// Here it is + 2, because two() opens on the next line and its first failure comes after that. The
// second failure must follow directly, since ExpectFailureChecks adds one to this number.
const std::string kTwoAt = std::string(__FILE__) + ":" + std::to_string(__LINE__ + 2);
void two() {
    ADD_FAILURE() << "a";
    ADD_FAILURE() << "b";
}

// The one failure `statement` reports, as text.
template <class Statement>
std::string failure_of(Statement statement) {
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(&results);
        statement();
    }
    // Any other count becomes text too, such as "(0 results)" for a statement that passes, so the
    // caller's comparison fails readably instead of indexing a missing result.
    if (results.size() != 1) return "(" + std::to_string(results.size()) + " results)";
    return results.GetTestPartResult(0).message();
}

TEST(Idioms, ExpectFailureChecks) {
    EXPECT_FATAL_FAILURE(fatal(), "boom");
    EXPECT_NONFATAL_FAILURE(nonfatal(), "soft");
    EXPECT_FATAL_FAILURE(fatal(), "");
    // The failure comes from another thread, which the plain macro would not intercept. The join
    // keeps it inside the statement, while the interception is still in place.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([] { ADD_FAILURE() << "far"; }).join(), "far");
    // Two reporters nest here: the macro's own catches "boom", then the macro's complaint about
    // the missing "zzz" goes to the one in failure_of.
    EXPECT_EQ(failure_of([] { EXPECT_FATAL_FAILURE(fatal(), "zzz"); }),
              "Expected: 1 fatal failure containing \"zzz\"\n  Actual:\n" + kFatalAt + ": Fatal failure:\nFailed\nboom\n");
    EXPECT_EQ(failure_of([] { EXPECT_FATAL_FAILURE({}, "zzz"); }), "Expected: 1 fatal failure\n  Actual: 0 failures");
    // The count is right and "soft" does occur, but the kind is wrong, so the text lists the
    // failure without mentioning the substring.
    EXPECT_EQ(failure_of([] { EXPECT_FATAL_FAILURE(nonfatal(), "soft"); }),
              "Expected: 1 fatal failure\n  Actual:\n" + kNonfatalAt + ": Non-fatal failure:\nFailed\nsoft\n");
    // The count is checked before the substring. The second location is worked out from kTwoAt:
    // the digits after its last colon, plus one, so an ending of ":40" gives 41.
    EXPECT_EQ(failure_of([] { EXPECT_NONFATAL_FAILURE(two(), "a"); }),
              "Expected: 1 non-fatal failure\n  Actual: 2 failures\n" + kTwoAt + ": Non-fatal failure:\nFailed\na\n\n" +
                  std::string(__FILE__) + ":" + std::to_string(std::stoi(kTwoAt.substr(kTwoAt.rfind(':') + 1)) + 1) +
                  ": Non-fatal failure:\nFailed\nb\n");
    // Must stay exactly two lines above SCOPED_TRACE, whose line the trace prints.
    const int trace_line = __LINE__ + 2;
    EXPECT_EQ(failure_of([] {
                  SCOPED_TRACE("traced");
                  ADD_FAILURE() << "m";
              }),
              "Failed\nm\nGoogle Test trace:\n" + std::string(__FILE__) + ":" + std::to_string(trace_line) + ": traced");
}

// --- NULL, tuples, and how values print ---------------------------------------------
TEST(Idioms, NullInEquality) {
    int* none = nullptr;
    ASSERT_EQ(NULL, none);
    EXPECT_EQ(NULL, none);
    int value = 1;
    // The address of a local is never null, so this comparison fails each time. The address varies
    // between runs, hence the check below covers just the start of the text: rfind with position 0
    // returns 0 only for a matching prefix.
    const std::string text = failure_of([&] { EXPECT_EQ(NULL, &value); });
    // NULL reads as the compiler spells it.
    EXPECT_EQ(text.rfind("Expected equality of these values:\n  __null\n    Which is: NULL\n  &value\n    Which is: 0x", 0),
              0u)
        << text;
}

TEST(Idioms, FloatingPointTexts) {
    EXPECT_EQ(::testing::PrintToString(1048576.0), "1.04858e+06");
    EXPECT_EQ(::testing::PrintToString(0.1), "0.1");
    EXPECT_EQ(::testing::PrintToString(1.5f), "1.5");
    // An operand whose printed value equals its source text gets no "Which is" line: 0.5 has none,
    // while 1048576.0 prints as 1.04858e+06 and does.
    EXPECT_EQ(failure_of([] { EXPECT_EQ(0.5, 1048576.0); }),
              "Expected equality of these values:\n  0.5\n  1048576.0\n    Which is: 1.04858e+06");
    // This check prints more digits than EXPECT_EQ, enough to show that 0.1 is stored as
    // 0.10000000000000001.
    EXPECT_EQ(failure_of([] { EXPECT_DOUBLE_EQ(0.1, 1e20); }),
              "Expected equality of these values:\n  0.1\n    Which is: 0.10000000000000001\n  1e20\n    Which is: 1e+20");
    EXPECT_EQ(failure_of([] { EXPECT_FLOAT_EQ(1.1f, 1.2f); }),
              "Expected equality of these values:\n  1.1f\n    Which is: 1.1\n  1.2f\n    Which is: 1.2");
    EXPECT_EQ(failure_of([] { EXPECT_NEAR(0.1, 5.0, 0.2); }),
              "The difference between 0.1 and 5.0 is 4.9000000000000004, which exceeds 0.2, where\n0.1 evaluates to "
              "0.10000000000000001,\n5.0 evaluates to 5, and\n0.2 evaluates to 0.20000000000000001.");
    // Near 1e20, neighbouring doubles lie 2^14 = 16384 apart, so a tolerance of 0.001 could be met
    // by equal values alone. That adds the long explanation to the message.
    EXPECT_EQ(failure_of([] { EXPECT_NEAR(1e20, 1.5e21, 1e-3); }),
              "The difference between 1e20 and 1.5e21 is 1.4e+21, where\n1e20 evaluates to 1e+20,\n1.5e21 evaluates to "
              "1.5e+21.\nThe abs_error parameter 1e-3 evaluates to 0.001 which is smaller than the minimum distance "
              "between doubles for numbers of this magnitude which is 16384, thus making this EXPECT_NEAR check "
              "equivalent to EXPECT_EQUAL. Consider using EXPECT_DOUBLE_EQ instead.");
    EXPECT_EQ(failure_of([] { EXPECT_LT(1048576.0, 0.5); }),
              "Expected: (1048576.0) < (0.5), actual: 1.04858e+06 vs 0.5");
}

class Scaled : public ::testing::TestWithParam<::testing::tuple<int, double>> {};
TEST_P(Scaled, ReadsItsParameterByTheTupleNames) {
    const int factor = ::testing::get<0>(GetParam());
    const double value = ::testing::get<1>(GetParam());
    EXPECT_GT(factor * value, 0.0);
    // The extra parentheses keep the comma in tuple<int, double> from splitting the macro's
    // arguments.
    EXPECT_EQ((::testing::tuple_size<::testing::tuple<int, double>>::value), 2u);
}
// Combine pairs each factor with each value, 2 x 3 = 6 tests; the smallest product, 1 x 1e-7, is
// still above zero.
INSTANTIATE_TEST_SUITE_P(Sizes, Scaled,
                         ::testing::Combine(::testing::Values(1, 3), ::testing::Values(2.5, 1048576.0, 1e-7)));

// --- one bare type as a type list ---------------------------------------------------
template <class T>
class Bare : public ::testing::Test {};
TYPED_TEST_SUITE(Bare, double);
TYPED_TEST(Bare, HoldsItsType) { EXPECT_EQ(sizeof(TypeParam), sizeof(double)); }

template <class T>
class BareP : public ::testing::Test {};
// The order matters from here on: declare the suite, define its tests, register them by name, then
// instantiate.
TYPED_TEST_SUITE_P(BareP);
TYPED_TEST_P(BareP, HoldsItsType) { EXPECT_EQ(TypeParam(2) + TypeParam(2), TypeParam(4)); }
REGISTER_TYPED_TEST_SUITE_P(BareP, HoldsItsType);
INSTANTIATE_TYPED_TEST_SUITE_P(One, BareP, int);
using Wide = ::testing::Types<long, unsigned>;
// A second instantiation of the same suite needs a prefix of its own. With One, HoldsItsType runs
// for int, long and unsigned.
INSTANTIATE_TYPED_TEST_SUITE_P(Many, BareP, Wide);

}  // namespace
