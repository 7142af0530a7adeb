// The comparisons of the checks: two values compare as they were written,
// whatever their types. Every unequal pair fails in both orders, every
// equal pair passes in both orders, and a failure shows both values as
// written.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "caserunner/check.hpp"
#include "helpers/failure_of.hpp"

namespace {

using testing_support::failure_of;

// A check of `left` against `right`, and of the mirror image.
struct Pair {
    // Labels the row in a failure, since the two stored functions hide the values they compare.
    std::string written;
    std::function<void()> check;
    std::function<void()> mirrored;
};

// Both functions hold copies of the values, so they can run after the arguments are gone. For a C
// string only the pointer is copied; its characters must outlive the pair, which the static arrays
// and the local strings of the tests do.
template <class L, class R>
Pair pair(std::string written, L left, R right) {
    return {std::move(written), [=] { caserunner::check_eq(left, right); }, [=] { caserunner::check_eq(right, left); }};
}

// Needs all 64 bits. Converted to double it rounds up to 2^64, and converted from -1 it is the
// result of wrapping around.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// From here on a double no longer holds every integer: 2^53 + 1 rounds to 2^53.
constexpr std::int64_t kTwoTo53 = std::int64_t{1} << 53;

// Many rows hold values that a plain == would call equal after conversion. -1 becomes UINT_MAX
// when compared with an unsigned value, and 2^53 + 1 loses its last bit as a double, so check_eq
// has to compare the numbers themselves.
TEST(CheckEq, UnequalValuesFailWhateverTheirTypes) {
    static const char abc[] = "abc";
    static const char abd[] = "abd";
    // Other rows catch narrowing one side to the other's type: 300 cut to eight bits is 300 - 256
    // = 44, and 1.9 cut to an int is 1. 0.1f differs from 0.1 because each is rounded to its own
    // precision. The optional and vector rows show that the same rules reach the values inside.
    const std::vector<Pair> unequal = {
        pair("1 and 1.9", 1, 1.9),
        pair("uint8_t 44 and 300", std::uint8_t{44}, 300),
        pair("0.1f and 0.1", 0.1f, 0.1),
        pair("-1 and UINT_MAX", -1, std::numeric_limits<unsigned>::max()),
        pair("-1 and uint64 max", std::int64_t{-1}, kU64Max),
        pair("uint64 max and 2^64 as a double", kU64Max, 18446744073709551616.0),
        pair("2^53 + 1 and 2^53 as a double", kTwoTo53 + 1, 9007199254740992.0),
        pair("int 0 and NaN", 0, std::numeric_limits<double>::quiet_NaN()),
        pair("int max and infinity", std::numeric_limits<int>::max(), std::numeric_limits<double>::infinity()),
        pair("char 'a' and 98", 'a', 98),
        pair("C strings of other text", static_cast<const char*>(abc), static_cast<const char*>(abd)),
        pair("a C string and null", static_cast<const char*>(abc), static_cast<const char*>(nullptr)),
        pair("optional UINT_MAX and -1", std::optional<unsigned>(std::numeric_limits<unsigned>::max()), -1),
        pair("optional none and 0", std::optional<int>(), 0),
        pair("vectors of -1 and UINT_MAX", std::vector<int>{-1}, std::vector<unsigned>{std::numeric_limits<unsigned>::max()}),
        pair("vectors of other lengths", std::vector<int>{1, 2}, std::vector<long>{1}),
        pair("true and false", true, false),
    };
    // Only the fact of a failure matters here, not its text. The mirrored run catches a comparison
    // that treats its left and right types differently.
    for (const Pair& p : unequal) {
        EXPECT_NE(failure_of(p.check), "(no abort)") << p.written;
        EXPECT_NE(failure_of(p.mirrored), "(no abort)") << p.written << ", mirrored";
    }
}

TEST(CheckEq, EqualValuesPassWhateverTheirTypes) {
    static const char abc[] = "abc";
    // A separate string, so its characters lie at another address than the array's. A comparison
    // of pointers would call the two unequal.
    const std::string other_abc = "abc";
    // These pairs are exact in both types: 0.5 is a power of two and so survives the step from
    // float to double, unlike 0.1, and -2^31 and 2^53 are whole numbers a double can hold.
    // Containers of different kinds are equal when their elements match in order.
    const std::vector<Pair> equal = {
        pair("3 and 3.0", 3, 3.0),
        pair("uint8_t 44 and 44", std::uint8_t{44}, 44),
        pair("-1 and -1L", -1, -1L),
        pair("uint64 max and itself", kU64Max, kU64Max),
        pair("2^53 and 2^53 as a double", kTwoTo53, 9007199254740992.0),
        pair("int min and -2^31", std::numeric_limits<int>::min(), -2147483648.0),
        pair("0.5f and 0.5", 0.5f, 0.5),
        pair("char 'a' and 97", 'a', 97),
        pair("C strings at other addresses", static_cast<const char*>(abc), other_abc.c_str()),
        pair("two null C strings", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)),
        pair("a C string and a std::string", static_cast<const char*>(abc), other_abc),
        pair("optional 300 and 300", std::optional<std::uint64_t>(300), 300),
        pair("optional none and nullopt", std::optional<int>(), std::nullopt),
        pair("vector<int> and list<long>", std::vector<int>{1, 2}, std::list<long>{1, 2}),
        pair("true and true", true, true),
    };
    for (const Pair& p : equal) {
        // The marker means the check returned normally, so a wrong failure shows its whole message
        // here.
        EXPECT_EQ(failure_of(p.check), "(no abort)") << p.written;
        EXPECT_EQ(failure_of(p.mirrored), "(no abort)") << p.written << ", mirrored";
    }
}

TEST(CheckEq, AFailureShowsBothValuesAsWritten) {
    const std::string text = "abc";
    const std::string other = "abd";
    // The right side keeps its fraction, which shows that it was not converted to the left side's
    // int.
    EXPECT_EQ(failure_of([] { caserunner::check_eq(1, 1.9); }), "assertion `left == right` failed\n  left: 1\n right: 1.9");
    // std::uint8_t is a character type underneath, and 44 is the code of a comma; the message must
    // show the number.
    EXPECT_EQ(failure_of([] { caserunner::check_eq(std::uint8_t{44}, 300); }),
              "assertion `left == right` failed\n  left: 44\n right: 300");
    // A float compared with a double shows the double it was compared as.
    EXPECT_EQ(failure_of([] { caserunner::check_eq(0.1f, 0.1); }),
              "assertion `left == right` failed\n  left: 0.10000000149011612\n right: 0.1");
    // Captured by reference, which works because failure_of runs the check at once while both
    // strings are alive.
    EXPECT_EQ(failure_of([&] { caserunner::check_eq(text.c_str(), other.c_str()); }),
              "assertion `left == right` failed\n  left: \"abc\"\n right: \"abd\"");
    // A null pointer is shown as the bare word null, without quotes, so it cannot be confused with
    // a string of that text.
    EXPECT_EQ(failure_of([&] { caserunner::check_eq(text.c_str(), static_cast<const char*>(nullptr)); }),
              "assertion `left == right` failed\n  left: \"abc\"\n right: null");
    // An expected value for an optional shows as the optional it stands for.
    EXPECT_EQ(failure_of([] { caserunner::check_eq(std::optional<int>(), 7); }),
              "assertion `left == right` failed\n  left: None\n right: Some(7)");
    // Braces make a value of the actual one's type.
    EXPECT_EQ(failure_of([] { caserunner::check_eq(std::vector<std::string>{"a"}, {"b", "c"}); }),
              "assertion `left == right` failed\n  left: [\"a\"]\n right: [\"b\", \"c\"]");
}

}  // namespace
