// The checks beyond equality: messages, inequality and orderings, tolerances
// and exceptions. Each passes where it should, and each failure text is
// compared whole.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "caserunner/check.hpp"
#include "helpers/failure_of.hpp"

namespace {

using testing_support::failure_of;

// The value -1 turns into when converted to unsigned: 4294967295 with a 32-bit unsigned, the
// number the expected texts spell out.
constexpr unsigned kUintMax = std::numeric_limits<unsigned>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Adding one gives 9007199254740993, which a double rounds down to 9007199254740992, so it tells
// an exact comparison from one made in double.
constexpr std::int64_t kTwoTo53 = std::int64_t{1} << 53;

// A check to run and the outcome it must have, so that each table below reads as a list of cases.
// The callable is stored and runs only in expect_rows.
struct Row {
    const char* written;
    std::function<void()> check;
    const char* failure;  // nullptr: passes
};

// Runs the rows in order. A null failure is turned into the text failure_of gives for a check that
// passes, so both kinds of row use one comparison. EXPECT_EQ carries on after a mismatch, and the
// label tells which row it was.
void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(failure_of(row.check), row.failure ? row.failure : "(no abort)") << row.written;
}

TEST(CheckMessage, AddsALineBelowTheCheckText) {
    // Captured by reference in one row. It outlives the table, which is built and run within the
    // single call below.
    const std::string owned = "from a std::string";
    // A message goes on a line of its own after the complete check text. Empty and null messages
    // must not leave a trailing line break behind, which the whole-text comparison would show. The
    // null row calls check directly with the condition's text, the part that CHECK otherwise takes
    // from the source.
    expect_rows({
        {"CHECK with a message", [] { CHECK(1 + 1 == 3, "arithmetic is off"); },
         "assertion failed: 1 + 1 == 3\narithmetic is off"},
        {"CHECK without one", [] { CHECK(1 + 1 == 3); }, "assertion failed: 1 + 1 == 3"},
        {"check_eq", [] { caserunner::check_eq(1, 2, "one is not two"); },
         "assertion `left == right` failed\n  left: 1\n right: 2\none is not two"},
        {"check_eq with a string", [&] { caserunner::check_eq(1, 2, owned); },
         "assertion `left == right` failed\n  left: 1\n right: 2\nfrom a std::string"},
        {"an empty message adds nothing", [] { caserunner::check_eq(1, 2, ""); },
         "assertion `left == right` failed\n  left: 1\n right: 2"},
        {"a null message adds nothing", [] { caserunner::check(false, "x", static_cast<const char*>(nullptr)); },
         "assertion failed: x"},
        {"passing", [] { CHECK(true, "never read"); }, nullptr},
    });
}

// The orderings follow the numeric values and not the converted ones. A plain -1 < UINT_MAX is
// false, since -1 becomes 4294967295 first; here it must pass, and the reverse must fail while
// still showing -1. The row for 2^53 + 1 <= 2^53 must fail although the two are equal once both
// are doubles.
TEST(CheckCompare, InequalityAndOrderingsCompareAsWritten) {
    // NaN is in no order with any number, so check_ge cannot be the negation of a less-than: NaN <
    // 0 is false, and negating that would let the check pass. For the same reason check_ne accepts
    // NaN against NaN. Strings and vectors go by their first difference, so {1, 2} comes before
    // {1, 3}. In the failing check_ne row 1.0 is shown as 1, the shortest form of its value, so
    // both sides look alike.
    expect_rows({
        {"-1 < UINT_MAX", [] { caserunner::check_lt(-1, kUintMax); }, nullptr},
        {"UINT_MAX > -1", [] { caserunner::check_gt(kUintMax, -1); }, nullptr},
        {"UINT_MAX < -1", [] { caserunner::check_lt(kUintMax, -1); },
         "assertion `left < right` failed\n  left: 4294967295\n right: -1"},
        {"2 < 2.5", [] { caserunner::check_lt(2, 2.5); }, nullptr},
        {"3 > 2.5", [] { caserunner::check_gt(3, 2.5); }, nullptr},
        {"2^53 + 1 > 2^53 as a double", [] { caserunner::check_gt(kTwoTo53 + 1, 9007199254740992.0); }, nullptr},
        {"2^53 + 1 <= 2^53 as a double", [] { caserunner::check_le(kTwoTo53 + 1, 9007199254740992.0); },
         "assertion `left <= right` failed\n  left: 9007199254740993\n right: 9007199254740992"},
        {"-0.5 < 0", [] { caserunner::check_lt(-0.5, 0); }, nullptr},
        {"int max < infinity", [] { caserunner::check_lt(std::numeric_limits<int>::max(), INFINITY); }, nullptr},
        {"0.1f > 0.1", [] { caserunner::check_gt(0.1f, 0.1); }, nullptr},
        {"3 <= 3.0", [] { caserunner::check_le(3, 3.0); }, nullptr},
        {"3 >= 3u", [] { caserunner::check_ge(3, 3u); }, nullptr},
        {"NaN is in no order", [] { caserunner::check_ge(kNaN, 0); },
         "assertion `left >= right` failed\n  left: nan\n right: 0"},
        {"0 in no order with NaN", [] { caserunner::check_lt(0, kNaN); },
         "assertion `left < right` failed\n  left: 0\n right: nan"},
        {"C strings by content", [] { caserunner::check_lt("abc", "abd"); }, nullptr},
        {"a string and a C string", [] { caserunner::check_ge(std::string("b"), "a"); }, nullptr},
        {"vectors by their <", [] { caserunner::check_lt(std::vector<int>{1, 2}, std::vector<int>{1, 3}); }, nullptr},
        {"1 != 1.0 fails", [] { caserunner::check_ne(1, 1.0, "same value"); },
         "assertion `left != right` failed\n  left: 1\n right: 1\nsame value"},
        {"-1 != UINT_MAX", [] { caserunner::check_ne(-1, kUintMax); }, nullptr},
        {"NaN != NaN", [] { caserunner::check_ne(kNaN, kNaN); }, nullptr},
        {"5 < 2.5 with a message", [] { caserunner::check_lt(5, 2.5, "five"); },
         "assertion `left < right` failed\n  left: 5\n right: 2.5\nfive"},
        {"strings shown quoted", [] { caserunner::check_gt(std::string("a"), "b"); },
         "assertion `left > right` failed\n  left: \"a\"\n right: \"b\""},
    });
}

// A relative tolerance scales with the larger magnitude of the two values. For 100 and 101 at
// 0.001 it is 101 * 0.001 = 0.101, less than the difference of 1, so the check fails; for 100 and
// 100.05 it is 0.10005, which covers 0.05. When both kinds are given the wider one counts: for 10
// and 12 that is 12 * 0.1, about 1.2, rather than 1, and the odd last digit in the expected text
// is floating-point rounding.
TEST(CheckNear, ToleranceAbsoluteRelativeOrEither) {
    using caserunner::absolute;
    using caserunner::absolute_or_relative;
    using caserunner::relative;
    // Special values need their own treatment. Equal infinities pass even with a tolerance of 0,
    // although infinity minus infinity is NaN. Infinity against 1 must fail although both the
    // difference and the relative tolerance are infinite, where a bare <= would hold. NaN fails
    // under an infinite tolerance too. Close to zero a relative tolerance shrinks with the values:
    // for 1e-12 and 0 it is only 1e-18, so that row passes by its absolute 1e-9.
    expect_rows({
        {"0.1 + 0.2 near 0.3", [] { caserunner::check_near(0.1 + 0.2, 0.3, absolute(1e-12)); }, nullptr},
        {"100 near 100.05 by 0.1%", [] { caserunner::check_near(100.0, 100.05, relative(0.001)); }, nullptr},
        {"float and double", [] { caserunner::check_near(0.1f, 0.1, absolute(1e-7)); }, nullptr},
        {"equal infinities", [] { caserunner::check_near(INFINITY, INFINITY, absolute(0)); }, nullptr},
        {"either tolerance will do", [] { caserunner::check_near(1e-12, 0.0, absolute_or_relative(1e-9, 1e-6)); },
         nullptr},
        {"too far apart", [] { caserunner::check_near(1.0, 1.5, absolute(0.25)); },
         "assertion `|left - right| <= tolerance` failed\n      left: 1\n     right: 1.5\ndifference: 0.5\n"
         " tolerance: 0.25"},
        {"relative", [] { caserunner::check_near(100.0, 101.0, relative(0.001), "prices"); },
         "assertion `|left - right| <= tolerance` failed\n      left: 100\n     right: 101\ndifference: 1\n"
         " tolerance: 0.101 (0.001 relative)\nprices"},
        {"both", [] { caserunner::check_near(10.0, 12.0, absolute_or_relative(1, 0.1)); },
         "assertion `|left - right| <= tolerance` failed\n      left: 10\n     right: 12\ndifference: 2\n"
         " tolerance: 1.2000000000000002 (the wider of 1 absolute and 0.1 relative)"},
        {"NaN never passes", [] { caserunner::check_near(kNaN, kNaN, absolute(INFINITY)); },
         "assertion `|left - right| <= tolerance` failed\n      left: nan\n     right: nan\ndifference: nan\n"
         " tolerance: inf"},
        {"infinity and a number", [] { caserunner::check_near(INFINITY, 1.0, relative(1)); },
         "assertion `|left - right| <= tolerance` failed\n      left: inf\n     right: 1\ndifference: inf\n"
         " tolerance: inf (1 relative)"},
    });
}

// A thrown type without a std::exception base, so the failure can name the type but has no what()
// line. Its qualified name is part of an expected text and must change along with it.
struct Unrelated {};

// Matching works like a catch clause: a derived exception satisfies the expected type, a base does
// not. An invalid_argument is accepted as a logic_error, while a logic_error fails where
// invalid_argument is expected.
TEST(CheckThrows, TheTypeOrADerivedOneAndItsText) {
    // A failure names the type actually thrown, adds what() in quotes with inner quotes escaped,
    // and puts the caller's message last. A callable that throws nothing is reported as "nothing".
    // The type names are compared in full, so these rows also fix how types are spelled in
    // messages.
    expect_rows({
        {"the type", [] { caserunner::check_throws<std::invalid_argument>([] { throw std::invalid_argument("x"); }); },
         nullptr},
        {"a derived type", [] { caserunner::check_throws<std::logic_error>([] { throw std::invalid_argument("x"); }); },
         nullptr},
        {"a value that is no std::exception", [] { caserunner::check_throws<int>([] { throw 7; }); }, nullptr},
        {"the text in what()",
         [] {
             // The expected text may be any part of what(): "disk full" is found at the start of
             // "disk full: /x".
             caserunner::check_throws_with<std::runtime_error>([] { throw std::runtime_error("disk full: /x"); },
                                                               "disk full");
         },
         nullptr},
        {"another type",
         [] { caserunner::check_throws<std::invalid_argument>([] { throw std::runtime_error("boom \"here\""); }); },
         "assertion `throws std::invalid_argument` failed\n  thrown: std::runtime_error\n  what(): \"boom \\\"here\\\"\""},
        {"a base of the expected type",
         [] { caserunner::check_throws<std::invalid_argument>([] { throw std::logic_error("base"); }); },
         "assertion `throws std::invalid_argument` failed\n  thrown: std::logic_error\n  what(): \"base\""},
        {"nothing", [] { caserunner::check_throws<std::invalid_argument>([] {}, "parsing \"\""); },
         "assertion `throws std::invalid_argument` failed\n  thrown: nothing\nparsing \"\""},
        {"no std::exception",
         [] { caserunner::check_throws<std::exception>([] { throw Unrelated{}; }); },
         "assertion `throws std::exception` failed\n  thrown: (anonymous namespace)::Unrelated"},
        {"the text missing",
         [] {
             // The type matches here and only the text is missing, so the failure's first line has
             // to name the text as well as the type.
             caserunner::check_throws_with<std::invalid_argument>([] { throw std::invalid_argument("haystack"); },
                                                                  "needle");
         },
         "assertion `throws std::invalid_argument with \"needle\" in what()` failed\n  thrown: std::invalid_argument\n"
         "  what(): \"haystack\""},
        {"nothing thrown, nothing expected", [] { caserunner::check_nothrow([] {}); }, nullptr},
        {"something thrown", [] { caserunner::check_nothrow([] { throw std::out_of_range("index 4"); }, "at(4)"); },
         "assertion `throws nothing` failed\n  thrown: std::out_of_range\n  what(): \"index 4\"\nat(4)"},
        {"an int thrown", [] { caserunner::check_nothrow([] { throw 42; }); },
         "assertion `throws nothing` failed\n  thrown: int"},
    });
}

// A check that fails inside the callable fails the case with its own text;
// the exception checks do not take it for the code's exception.
TEST(CheckThrows, AFailedCheckInsideIsTheCheckFailure) {
    // The failed CHECK leaves the callable as an exception, yet the result is its own text and not
    // a "throws nothing" failure around it.
    EXPECT_EQ(failure_of([] { caserunner::check_nothrow([] { CHECK(2 < 1); }); }), "assertion failed: 2 < 1");
    // Expecting std::exception is the broadest request among these rows. If the inner failure
    // counted as the expected exception, this check would pass and the mismatch of 1 and 2 would
    // be lost.
    EXPECT_EQ(failure_of([] { caserunner::check_throws<std::exception>([] { caserunner::check_eq(1, 2); }); }),
              "assertion `left == right` failed\n  left: 1\n right: 2");
}

}  // namespace
