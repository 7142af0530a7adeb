/*
 * Implements value matchers: small objects that test a value, optionally write why it did or
 * didn't fit, and describe themselves for failure messages. The factories in namespace testing
 * pass their arguments through as_matcher, which turns a plain value into an equality matcher, and
 * then build the matcher classes of caserunner::gtest, so composite matchers hold their parts by
 * value. EXPECT_THAT and ASSERT_THAT hand value and matcher to check_that, which runs the match
 * once and builds the message only on failure. Matcher<T> erases the concrete type behind a shared
 * immutable implementation, and also adapts classes derived from MatcherInterface. The MATCHER
 * macros generate classes with the same three methods, so they combine with everything else here.
 */
#pragma once
// Matchers for EXPECT_THAT / ASSERT_THAT and death tests. A matcher is any
// object with
//   template <class V> bool MatchAndExplain(const V& value, std::ostream* why) const;
//   void DescribeTo(std::ostream* out) const;
//   void DescribeNegationTo(std::ostream* out) const;
// (`why` may be null; what is written there follows "Actual: value, ").
// testing::Matcher<T> holds any of them for one value type.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest-assertion-result.h"
#include "gtest/gtest-printers.h"

namespace caserunner::gtest {

// Detects a matcher by one expression alone: whether DescribeTo(std::ostream*) can be called on a
// const M. The other two methods aren't looked at, so a type that has DescribeTo but lacks
// MatchAndExplain is still taken for a matcher and fails to compile later, where it is used.
template <class M, class = void>
struct is_matcher : std::false_type {};
// Chosen when the DescribeTo call is well formed; otherwise substitution fails quietly and the
// false primary template stays.
template <class M>
struct is_matcher<M, std::void_t<decltype(std::declval<const M&>().DescribeTo(std::declval<std::ostream*>()))>>
    : std::true_type {};
// M must be a plain object type. Callers let template deduction strip references and const before
// asking.
template <class M>
inline constexpr bool IsMatcher = is_matcher<M>::value;

// Collects a description as a string, for callers that need to store it or return it instead of
// streaming it.
template <class M>
std::string describe(const M& matcher) {
    std::ostringstream out;
    matcher.DescribeTo(&out);
    return out.str();
}
template <class M>
std::string describe_negation(const M& matcher) {
    std::ostringstream out;
    matcher.DescribeNegationTo(&out);
    return out.str();
}

// Matches and, when `why` is given, explains.
template <class M, class V>
bool match(const M& matcher, const V& value, std::ostream* why) {
    // The one entry point through which matchers call each other. Passing nullptr as `why` asks
    // for the bare verdict, which is what composites do when they write an explanation of their
    // own.
    return matcher.MatchAndExplain(value, why);
}

// Regular expressions in the POSIX extended syntax, as death tests and the
// regex matchers read them.
bool regex_search(std::string_view pattern, std::string_view text, bool whole);

// "(of type int)" for the built-in kinds, where a value alone is ambiguous.
template <class T>
const char* builtin_type_name() {
    // The comparison is by exact type, so T must come without const or reference. Any type outside
    // the list gives nullptr, which check_that reads as "add no type suffix".
    if constexpr (std::is_same_v<T, int>) return "int";
    else if constexpr (std::is_same_v<T, unsigned>) return "unsigned int";
    else if constexpr (std::is_same_v<T, long>) return "long";
    else if constexpr (std::is_same_v<T, unsigned long>) return "unsigned long";
    else if constexpr (std::is_same_v<T, long long>) return "long long";
    else if constexpr (std::is_same_v<T, unsigned long long>) return "unsigned long long";
    else if constexpr (std::is_same_v<T, short>) return "short";
    else if constexpr (std::is_same_v<T, unsigned short>) return "unsigned short";
    else if constexpr (std::is_same_v<T, double>) return "double";
    else if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, long double>) return "long double";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, char>) return "char";
    else return nullptr;
}

// A value where a matcher is expected stands for Eq(value).
template <class T>
class EqMatcher;
// The result type depends on T: a matcher is copied through unchanged and anything else is wrapped
// in EqMatcher. EqMatcher is only declared at this point; its definition is needed when this
// template is instantiated.
template <class T>
auto as_matcher(const T& value) {
    // An array can't be stored by value in EqMatcher, so it decays to a pointer first: "ab" has T
    // = char[3] and becomes EqMatcher<const char*>. Compared with a std::string that tests the
    // text, but compared with another char pointer it tests the addresses. StrEq, or Eq with a
    // literal, compares text in both cases.
    if constexpr (IsMatcher<T>) return value;
    else if constexpr (std::is_array_v<T>) return EqMatcher<std::decay_t<const T&>>(value);
    else return EqMatcher<T>(value);
}

// --- comparisons -------------------------------------------------------------------------
#define CASERUNNER_GTEST_COMPARISON_MATCHER_(Name, op, says, negated)                    \
    template <class T>                                                                    \
    class Name {                                                                          \
    public:                                                                               \
        explicit Name(const T& expected) : expected_(expected) {}                         \
        template <class V>                                                                \
        bool MatchAndExplain(const V& value, std::ostream*) const {                       \
            return value op expected_;                                                    \
        }                                                                                 \
        void DescribeTo(std::ostream* out) const {                                        \
            *out << says;                                                                 \
            ::caserunner::gtest::print_value(expected_, *out);                                                 \
        }                                                                                 \
        void DescribeNegationTo(std::ostream* out) const {                                \
            *out << negated;                                                              \
            ::caserunner::gtest::print_value(expected_, *out);                                                 \
        }                                                                                 \
                                                                                          \
    private:                                                                              \
        T expected_;                                                                      \
    };
// Each use defines a class template that owns a copy of the expected value. The tested value is
// the left operand, so LtMatcher holding 5 given 3 evaluates 3 < 5 and matches. No explanation is
// written, since the printed value and the description say enough. The two phrases must stay
// opposites, because NotMatcher swaps them.
CASERUNNER_GTEST_COMPARISON_MATCHER_(EqMatcher, ==, "is equal to ", "isn't equal to ")
CASERUNNER_GTEST_COMPARISON_MATCHER_(NeMatcher, !=, "isn't equal to ", "is equal to ")
CASERUNNER_GTEST_COMPARISON_MATCHER_(LtMatcher, <, "is < ", "isn't < ")
CASERUNNER_GTEST_COMPARISON_MATCHER_(LeMatcher, <=, "is <= ", "isn't <= ")
CASERUNNER_GTEST_COMPARISON_MATCHER_(GtMatcher, >, "is > ", "isn't > ")
CASERUNNER_GTEST_COMPARISON_MATCHER_(GeMatcher, >=, "is >= ", "isn't >= ")
#undef CASERUNNER_GTEST_COMPARISON_MATCHER_

class AnythingMatcher {
public:
    // Takes any type by reference and never touches it, so values without comparison or copying
    // work too.
    template <class V>
    bool MatchAndExplain(const V&, std::ostream*) const {
        return true;
    }
    void DescribeTo(std::ostream* out) const { *out << "is anything"; }
    void DescribeNegationTo(std::ostream* out) const { *out << "never matches"; }
};

// Compares with nullptr through operator==, so smart pointers work as well as raw ones, and the
// pointer is never dereferenced.
class IsNullMatcher {
public:
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const {
        return value == nullptr;
    }
    void DescribeTo(std::ostream* out) const { *out << "is NULL"; }
    void DescribeNegationTo(std::ostream* out) const { *out << "isn't NULL"; }
};

// The mirror of IsNullMatcher, with both descriptions exchanged. It needs operator!= with nullptr
// on the value's type.
class NotNullMatcher {
public:
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const {
        return value != nullptr;
    }
    void DescribeTo(std::ostream* out) const { *out << "isn't NULL"; }
    void DescribeNegationTo(std::ostream* out) const { *out << "is NULL"; }
};

// --- text --------------------------------------------------------------------------------
template <class V>
std::string_view text_of(const V& value) {
    // Building a string_view from a null char pointer is undefined behaviour, so null becomes an
    // empty view here. Arrays and string classes take the other branch. An array of char is read
    // up to its first terminator.
    if constexpr (std::is_pointer_v<V>) return value == nullptr ? std::string_view() : std::string_view(value);
    else return std::string_view(value);
}

// One class serves all the text matchers, with the kind picked at run time. The template part only
// turns the value into a string_view, so the comparison itself can live in the non-template
// matches().
class TextMatcher {
public:
    // Each factory such as HasSubstr or StrCaseEq fixes one of these. A new kind needs handling in
    // matches() and in both descriptions.
    enum class Kind : unsigned char { Substring, Prefix, Suffix, ContainsRegex, MatchesRegex, Equal, NotEqual, EqualIgnoringCase, NotEqualIgnoringCase };
    TextMatcher(Kind kind, std::string expected) : kind_(kind), expected_(std::move(expected)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const {
        if constexpr (std::is_pointer_v<V>) {
            // A null pointer matches no kind, the NotEqual kinds included. Without this early
            // return text_of would make null look the same as an empty string.
            if (value == nullptr) return false;
        }
        return matches(text_of(value));
    }
    bool matches(std::string_view text) const;
    void DescribeTo(std::ostream* out) const;
    void DescribeNegationTo(std::ostream* out) const;

private:
    // For the two regex kinds expected_ holds the pattern; for the others it holds the literal
    // text.
    Kind kind_;
    std::string expected_;
};

// --- containers --------------------------------------------------------------------------
template <class V>
std::size_t size_of(const V& value) {
    // Counts by iterators instead of calling size(), so C arrays and containers without size()
    // work too. The cost is linear when the iterators aren't random access, as with std::list.
    return static_cast<std::size_t>(std::distance(std::begin(value), std::end(value)));
}

class IsEmptyMatcher {
public:
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        const std::size_t size = size_of(value);
        // Only the failing case is explained. For an empty container nothing is written, so
        // Not(IsEmpty()) fails without an explanation.
        if (size != 0 && why != nullptr) *why << "whose size is " << size;
        return size == 0;
    }
    void DescribeTo(std::ostream* out) const { *out << "is empty"; }
    void DescribeNegationTo(std::ostream* out) const { *out << "isn't empty"; }
};

// Applies an inner matcher to the element count, so SizeIs(3) and SizeIs(Gt(2)) share this class.
// The inner matcher sees a std::size_t, whatever size type the container has.
template <class M>
class SizeIsMatcher {
public:
    explicit SizeIsMatcher(M size) : size_(std::move(size)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        const std::size_t size = size_of(value);
        const bool matched = ::caserunner::gtest::match(size_, size, nullptr);
        // Written on success as well as on failure, because Not(SizeIs(3)) fails exactly when the
        // inner match succeeds and then shows "whose size 3 matches".
        if (why != nullptr) *why << "whose size " << size << (matched ? " matches" : " doesn't match");
        return matched;
    }
    void DescribeTo(std::ostream* out) const {
        *out << "size ";
        size_.DescribeTo(out);
    }
    void DescribeNegationTo(std::ostream* out) const {
        *out << "size ";
        size_.DescribeNegationTo(out);
    }

private:
    M size_;
};

// Succeeds at the first element that fits, so later elements aren't examined. An empty container
// doesn't match.
template <class M>
class ContainsMatcher {
public:
    explicit ContainsMatcher(M element) : element_(std::move(element)) {}
    // Passes no `why` to the element matcher, because remarks about single elements would pile up
    // in the message without saying which element they belong to.
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const {
        for (const auto& element : value)
            if (::caserunner::gtest::match(element_, element, nullptr)) return true;
        return false;
    }
    void DescribeTo(std::ostream* out) const {
        *out << "contains at least one element that ";
        element_.DescribeTo(out);
    }
    // The leading words already carry the negation, so the element matcher is described
    // positively: "doesn't contain any element that is equal to 3". Using its negated text would
    // negate twice.
    void DescribeNegationTo(std::ostream* out) const {
        *out << "doesn't contain any element that ";
        element_.DescribeTo(out);
    }

private:
    M element_;
};

// The counterpart of ContainsMatcher: stops at the first element that doesn't fit. An empty
// container matches, since nothing in it contradicts the condition.
template <class M>
class EachMatcher {
public:
    explicit EachMatcher(M element) : element_(std::move(element)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        std::size_t index = 0;
        for (const auto& element : value) {
            if (!::caserunner::gtest::match(element_, element, nullptr)) {
                // The index counts from 0, so for Each(Gt(0)) over {4, -1, 7} the message is
                // "whose element #1 doesn't match" and 7 is never tested.
                if (why != nullptr) *why << "whose element #" << index << " doesn't match";
                return false;
            }
            ++index;
        }
        return true;
    }
    void DescribeTo(std::ostream* out) const {
        *out << "only contains elements that ";
        element_.DescribeTo(out);
    }
    // Unlike in ContainsMatcher, the negation belongs to the element here: "not every element is >
    // 0" means "some element isn't > 0", so the inner negated text is used.
    void DescribeNegationTo(std::ostream* out) const {
        *out << "contains some element that ";
        element_.DescribeNegationTo(out);
    }

private:
    M element_;
};

// The elements of a container, one matcher each, in order or in any order.
template <class... M>
class ElementsMatcher {
public:
    // The pack M fixes the number of expected elements at compile time, while ordered is a
    // run-time flag, so ElementsAre and UnorderedElementsAre with the same arguments yield the
    // same type.
    ElementsMatcher(bool ordered, M... matchers) : ordered_(ordered), matchers_(std::move(matchers)...) {}

    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        // Pointers give indexed access to containers that lack it, such as std::list, without
        // copying elements. They are used only within this call, while `value` is alive.
        std::vector<const std::remove_reference_t<decltype(*std::begin(value))>*> elements;
        for (const auto& element : value) elements.push_back(&element);
        // Leaving here on a count mismatch makes the table below square, which the diagonal check
        // and unordered_match both rely on. An empty container gets no explanation. With no
        // matchers at all, only an empty container passes.
        if (elements.size() != sizeof...(M)) {
            if (why != nullptr && !elements.empty()) *why << "which has " << elements.size() << (elements.size() == 1 ? " element" : " elements");
            return false;
        }
        // matches[i][j]: matcher i matches element j.
        std::vector<std::vector<bool>> matches(sizeof...(M), std::vector<bool>(elements.size()));
        // Row index for the fold below. A fold over the comma operator runs left to right, so i
        // follows the order of the matchers in the tuple.
        std::size_t i = 0;
        std::apply(
            [&](const auto&... matcher) {
                ((fill_row(matcher, elements, matches[i]), ++i), ...);
            },
            matchers_);
        // In order means that matcher k must accept element k, which is the diagonal of the table.
        // The whole table is filled even then, so every matcher has already been run on every
        // element.
        if (ordered_) {
            for (std::size_t k = 0; k < elements.size(); ++k) {
                if (!matches[k][k]) {
                    if (why != nullptr) *why << "whose element #" << k << " doesn't match";
                    return false;
                }
            }
            return true;
        }
        // The matchers have different types and can't be indexed at run time, so their texts are
        // collected in a vector that unordered_match can address by number.
        std::vector<std::string> descriptions;
        std::apply([&](const auto&... matcher) { (descriptions.push_back(::caserunner::gtest::describe(matcher)), ...); }, matchers_);
        return unordered_match(matches, descriptions, elements, why);
    }

    // Writes a header with the count, then one entry per matcher through describe_one. For
    // ElementsAre(1, 2) this reads "has 2 elements where", then "element #0 is equal to 1," and
    // "element #1 is equal to 2" on lines of their own.
    void DescribeTo(std::ostream* out) const {
        constexpr std::size_t n = sizeof...(M);
        // Without elements there would be nothing to list after the header, so the text is the
        // same as that of IsEmpty.
        if (n == 0) {
            *out << "is empty";
            return;
        }
        if (ordered_) {
            *out << "has " << n << (n == 1 ? " element where\n" : " elements where\n");
        } else {
            *out << "has " << n << (n == 1 ? " element and that element " : " elements and there exists some permutation of elements such that:\n");
        }
        std::size_t i = 0;
        std::apply(
            [&](const auto&... matcher) {
                ((describe_one(out, matcher, i, n), ++i), ...);
            },
            matchers_);
    }
    void DescribeNegationTo(std::ostream* out) const {
        *out << "doesn't have " << sizeof...(M) << " elements, or ";
        DescribeTo(out);
    }

private:
    // Fills one table row: row[j] says whether this matcher accepts element j. The row must
    // already have one slot per element, as no bounds are checked. Explanations are suppressed,
    // since a failed cell isn't yet a failed match.
    template <class One, class Elements>
    static void fill_row(const One& matcher, const Elements& elements, std::vector<bool>& row) {
        for (std::size_t j = 0; j < elements.size(); ++j) row[j] = ::caserunner::gtest::match(matcher, *elements[j], nullptr);
    }

    // Writes a single entry and the separator after it; the last entry gets none, so the text can
    // be followed by more on the same line.
    template <class One>
    void describe_one(std::ostream* out, const One& matcher, std::size_t i, std::size_t n) const {
        if (ordered_) {
            *out << "element #" << i << " ";
            matcher.DescribeTo(out);
            if (i + 1 < n) *out << ",\n";
        } else if (n == 1) {
            // For a single unordered element the header ends in "and that element ", so the
            // description continues that sentence without a bullet or number.
            matcher.DescribeTo(out);
        } else {
            *out << " - element #" << i << " ";
            matcher.DescribeTo(out);
            if (i + 1 < n) *out << ", and\n";
        }
    }

    // A perfect matching of matchers to elements, found by augmenting paths.
    template <class Elements>
    static bool unordered_match(const std::vector<std::vector<bool>>& matches,
                                const std::vector<std::string>& descriptions, const Elements& elements,
                                std::ostream* why) {
        // The table is square: the caller has already rejected a differing element count. With n
        // == 0 both loops are skipped and 0 == 0 reports a match.
        const std::size_t n = matches.size();
        // owner[e] is the matcher that currently holds element e. The value n is no valid matcher
        // index and marks a free element.
        std::vector<std::size_t> owner(n, n);  // element -> matcher
        // Tries to find an element for matcher m, asking present owners to move elsewhere. For
        // UnorderedElementsAre(Gt(0), 1) and {1, 2}, matcher 0 takes element 0 first. Matcher 1
        // fits only element 0, so matcher 0 is asked again and moves to element 1, and both are
        // placed. A simple first-come assignment would fail here. It is a std::function so that
        // the lambda can call itself.
        std::function<bool(std::size_t, std::vector<bool>&)> augment = [&](std::size_t m, std::vector<bool>& seen) {
            for (std::size_t e = 0; e < n; ++e) {
                if (!matches[m][e] || seen[e]) continue;
                // Marked before the recursion, so that no element is tried twice in one search.
                // Otherwise two matchers competing for the same element could ask each other
                // forever.
                seen[e] = true;
                if (owner[e] == n || augment(owner[e], seen)) {
                    // Ownership changes only after the old owner has found another place, so a
                    // failed search leaves the assignment as it was.
                    owner[e] = m;
                    return true;
                }
            }
            return false;
        };
        std::size_t matched = 0;
        for (std::size_t m = 0; m < n; ++m) {
            // Each search starts with a fresh `seen`, because an element that was a dead end for
            // one matcher may be reachable for the next once owners have moved.
            std::vector<bool> seen(n);
            if (augment(m, seen)) ++matched;
        }
        // Each success adds exactly one placed matcher and never displaces one for good, so n
        // successes mean that matchers and elements are paired one to one.
        if (matched == n) return true;
        if (why != nullptr) {
            // "Used" here means having at least one match in the table, not being placed in the
            // assignment. It separates entries that can't fit anywhere from those that merely lost
            // out to others.
            std::vector<bool> matcher_used(n), element_used(n);
            for (std::size_t e = 0; e < n; ++e)
                for (std::size_t m = 0; m < n; ++m)
                    if (matches[m][e]) matcher_used[m] = element_used[e] = true;
            bool first = true;
            for (std::size_t m = 0; m < n; ++m) {
                if (matcher_used[m]) continue;
                *why << (first ? "where the following matchers don't match any elements:\n" : ",\n") << "matcher #" << m << ": " << descriptions[m];
                first = false;
            }
            // `first` still being true says that no matcher was listed, so the heading for
            // elements starts the explanation. Otherwise it follows on a new line with "and".
            bool first_element = true;
            for (std::size_t e = 0; e < n; ++e) {
                if (element_used[e]) continue;
                *why << (first_element ? (first ? "where the following elements don't match any matchers:\n"
                                                : "\nand where the following elements don't match any matchers:\n")
                                       : ",\n")
                     << "element #" << e << ": ";
                ::caserunner::gtest::print_value(*elements[e], *why);
                first_element = false;
            }
            // Reached when every matcher and every element has some partner but they can't all be
            // paired. UnorderedElementsAre(1, 1, Gt(0)) with {1, 2, 3} is such a case: both
            // matchers for 1 need element 0.
            if (first && first_element) *why << "where no permutation of the elements matches";
        }
        return false;
    }

    // Picks both the algorithm and the wording; the matchers themselves are the same in either
    // mode.
    bool ordered_;
    std::tuple<M...> matchers_;
};

// A container's elements against those of an expected one, in order.
template <class T>
class ElementsAreArrayMatcher {
public:
    // Owns the expected values, so the container they came from may be gone by the time the match
    // runs. Unlike ElementsMatcher, the count is known only at run time and elements are compared
    // directly with ==.
    explicit ElementsAreArrayMatcher(std::vector<T> expected) : expected_(std::move(expected)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        std::size_t index = 0;
        auto it = std::begin(value);
        for (; it != std::end(value); ++it, ++index) {
            // Guards the index below. Surplus elements in `value` end the walk and are reported
            // through the size check.
            if (index >= expected_.size()) break;
            // A differing element is reported before a differing size: with {1, 2, 3} expected,
            // {1, 9} gives "whose element #1 doesn't match", while {1, 2} gives "which has 2
            // elements".
            if (!(*it == expected_[index])) {
                if (why != nullptr) *why << "whose element #" << index << " doesn't match";
                return false;
            }
        }
        // Counted separately, because the walk stops at the end of the expected values and `index`
        // therefore isn't the full size.
        const std::size_t size = size_of(value);
        if (size != expected_.size()) {
            if (why != nullptr && size != 0) *why << "which has " << size << (size == 1 ? " element" : " elements");
            return false;
        }
        return true;
    }
    void DescribeTo(std::ostream* out) const {
        // An empty expectation would otherwise produce a header with no lines after it.
        if (expected_.empty()) {
            *out << "is empty";
            return;
        }
        *out << "has " << expected_.size() << (expected_.size() == 1 ? " element where\n" : " elements where\n");
        for (std::size_t i = 0; i < expected_.size(); ++i) {
            *out << "element #" << i << " is equal to ";
            ::caserunner::gtest::print_value(expected_[i], *out);
            if (i + 1 < expected_.size()) *out << ",\n";
        }
    }
    void DescribeNegationTo(std::ostream* out) const {
        *out << "doesn't have " << expected_.size() << " elements, or ";
        DescribeTo(out);
    }

private:
    std::vector<T> expected_;
};

// --- composition ---------------------------------------------------------------------------
template <class M>
class NotMatcher {
public:
    explicit NotMatcher(M inner) : inner_(std::move(inner)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        // `why` goes to the inner matcher, so when the negation fails the explanation says what
        // made the inner one match. Matchers that explain only mismatches leave it empty in that
        // case.
        return !::caserunner::gtest::match(inner_, value, why);
    }
    // Negation swaps the two descriptions instead of adding a "not", so Not(Gt(5)) reads "isn't >
    // 5".
    void DescribeTo(std::ostream* out) const { inner_.DescribeNegationTo(out); }
    void DescribeNegationTo(std::ostream* out) const { inner_.DescribeTo(out); }

private:
    M inner_;
};

// Joins matchers by "and" or "or", as the compile-time flag All says. Every part sees the same
// value, so each must accept its type.
template <bool All, class... M>
class JunctionMatcher {
public:
    explicit JunctionMatcher(M... matchers) : matchers_(std::move(matchers)...) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const {
        return std::apply(
            [&](const auto&... matcher) {
                // Both folds stop as soon as the result is settled, left to right, so a cheap or
                // guarding matcher can go first: AllOf(NotNull(), Truly(f)) doesn't call f with a
                // null pointer. An empty "and" is true and an empty "or" is false.
                if constexpr (All) return (::caserunner::gtest::match(matcher, value, nullptr) && ...);
                else return (::caserunner::gtest::match(matcher, value, nullptr) || ...);
            },
            matchers_);
    }
    void DescribeTo(std::ostream* out) const { describe_all(out, false); }
    void DescribeNegationTo(std::ostream* out) const { describe_all(out, true); }

private:
    // Puts each part in parentheses with the joint between them: AllOf(Gt(1), Lt(5)) reads "(is >
    // 1) and (is < 5)", and its negation "(isn't > 1) or (isn't < 5)".
    void describe_all(std::ostream* out, bool negated) const {
        // The negation of "a and b" is "not a or not b".
        const char* joint = (All != negated) ? " and " : " or ";
        // The fold increments i while writing the opening of a part. For the first part it writes
        // "(" and then, with i at 1, nothing more; for later parts it writes the joint and then
        // "(". This relies on << evaluating its operands left to right, as C++17 guarantees.
        std::size_t i = 0;
        std::apply(
            [&](const auto&... matcher) {
                ((*out << (i++ == 0 ? "(" : joint) << (i == 1 ? "" : "("),
                  negated ? matcher.DescribeNegationTo(out) : matcher.DescribeTo(out), *out << ")"),
                 ...);
            },
            matchers_);
    }

    std::tuple<M...> matchers_;
};

// Wraps a callable as a matcher. It is called through a const member, so it must be callable when
// const; a mutable lambda isn't.
template <class Predicate>
class TrulyMatcher {
public:
    explicit TrulyMatcher(Predicate predicate) : predicate_(std::move(predicate)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const {
        // The cast admits predicates returning something only explicitly convertible to bool.
        return static_cast<bool>(predicate_(value));
    }
    void DescribeTo(std::ostream* out) const { *out << "satisfies the given predicate"; }
    void DescribeNegationTo(std::ostream* out) const { *out << "doesn't satisfy the given predicate"; }

private:
    Predicate predicate_;
};

// Works for whatever compares with nullptr and supports unary *, smart pointers included.
template <class M>
class PointeeMatcher {
public:
    explicit PointeeMatcher(M inner) : inner_(std::move(inner)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        // Must come before the dereference. A null pointer points to no value and so never
        // matches, whatever the inner matcher is.
        if (value == nullptr) return false;
        return ::caserunner::gtest::match(inner_, *value, why);
    }
    void DescribeTo(std::ostream* out) const {
        *out << "points to a value that ";
        inner_.DescribeTo(out);
    }
    // The negation also covers null, which has no pointee, so it says "does not point to a value
    // that" and keeps the inner text positive.
    void DescribeNegationTo(std::ostream* out) const {
        *out << "does not point to a value that ";
        inner_.DescribeTo(out);
    }

private:
    M inner_;
};

// Reads the public members first and second of the value, so std::pair and the entries of a
// std::map work, as does any struct with those two names.
template <class First, class Second>
class PairMatcher {
public:
    PairMatcher(First first, Second second) : first_(std::move(first)), second_(std::move(second)) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream* why) const {
        // The second field is tested only when the first one fits, so at most one field is named
        // in the explanation.
        if (!::caserunner::gtest::match(first_, value.first, nullptr)) {
            if (why != nullptr) *why << "whose first field does not match";
            return false;
        }
        if (!::caserunner::gtest::match(second_, value.second, nullptr)) {
            if (why != nullptr) *why << "whose second field does not match";
            return false;
        }
        return true;
    }
    void DescribeTo(std::ostream* out) const {
        *out << "has a first field that ";
        first_.DescribeTo(out);
        *out << ", and has a second field that ";
        second_.DescribeTo(out);
    }
    // The pair fails if either field does, so both fields are negated and joined by "or".
    void DescribeNegationTo(std::ostream* out) const {
        *out << "has a first field that ";
        first_.DescribeNegationTo(out);
        *out << ", or has a second field that ";
        second_.DescribeNegationTo(out);
    }

private:
    First first_;
    Second second_;
};

// Compares floating-point values in one of two ways: through almost_equal, or by an absolute error
// bound. Both happen in type T, the type of the expected value.
template <class T>
class FloatingMatcher {
public:
    // With ulps set, max_error is neither compared nor described; FloatEq and DoubleEq pass 0 for
    // it.
    FloatingMatcher(T expected, T max_error, bool ulps) : expected_(expected), max_error_(max_error), ulps_(ulps) {}
    template <class V>
    bool MatchAndExplain(const V& value, std::ostream*) const;
    void DescribeTo(std::ostream* out) const {
        *out << "is approximately ";
        ::caserunner::gtest::print_value(expected_, *out);
        if (!ulps_) {
            *out << " (absolute error <= ";
            ::caserunner::gtest::print_value(max_error_, *out);
            *out << ")";
        }
    }
    void DescribeNegationTo(std::ostream* out) const {
        *out << "isn't ";
        DescribeTo(out);
    }

private:
    T expected_;
    T max_error_;
    bool ulps_;
};

// Declared ahead of the member definition below, which calls them by qualified name: such a name
// is looked up only among declarations already seen. The overload is chosen by T.
bool almost_equal(float a, float b);
bool almost_equal(double a, double b);

template <class T>
template <class V>
bool FloatingMatcher<T>::MatchAndExplain(const V& value, std::ostream*) const {
    // Converting first means a double tested with FloatEq is rounded to float before the
    // comparison, so digits beyond float precision don't matter.
    const T v = static_cast<T>(value);
    if (ulps_) return ::caserunner::gtest::almost_equal(v, expected_);
    // Subtracts the smaller from the larger, so the difference isn't negative. For 1.5 against an
    // expected 2.0 it is 0.5, which passes with a bound of 0.5 as the bound is inclusive. If
    // either side is NaN the difference is NaN and the test is false.
    const T difference = v > expected_ ? v - expected_ : expected_ - v;
    return difference <= max_error_;
}

// "Value of: text\nExpected: ...\n  Actual: ..."
template <class M, class V>
::testing::AssertionResult check_that(const char* value_text, const V& value, const M& matcher) {
    // The explanation is gathered during the one match call, before it is known whether it will be
    // needed, and dropped on success. This way a matcher with side effects runs once per check.
    std::ostringstream why;
    if (::caserunner::gtest::match(matcher, value, &why)) return ::testing::AssertionSuccess();
    std::ostringstream text;
    text << "Value of: " << value_text << "\nExpected: ";
    matcher.DescribeTo(&text);
    text << "\n  Actual: ";
    ::caserunner::gtest::print_value(value, text);
    // For a call with x = 3 and Gt(5) the text is "Value of: x", "Expected: is > 5" and "  Actual:
    // 3 (of type int)", each on its own line. Types outside builtin_type_name get no suffix.
    if (const char* type = builtin_type_name<V>()) text << " (of type " << type << ")";
    // The ", " is added here, so matchers write their explanation without a leading separator.
    if (const std::string explanation = why.str(); !explanation.empty()) text << ", " << explanation;
    return ::testing::AssertionFailure() << text.str();
}

}  // namespace caserunner::gtest

namespace testing {

// What a matcher written with MATCHER or MatcherInterface explains into.
class MatchResultListener {
public:
    // Borrows the stream, which must outlive the listener. A null stream is allowed and makes the
    // listener swallow everything.
    explicit MatchResultListener(std::ostream* stream) : stream_(stream) {}
    virtual ~MatchResultListener() = default;
    template <class T>
    MatchResultListener& operator<<(const T& value) {
        // The check lets matcher authors stream without asking first. The streamed expressions are
        // still evaluated, so costly ones belong behind IsInterested().
        if (stream_ != nullptr) *stream_ << value;
        return *this;
    }
    // May return null, which is also the form in which nested matchers expect "no explanation
    // wanted".
    std::ostream* stream() { return stream_; }
    bool IsInterested() const { return stream_ != nullptr; }

private:
    std::ostream* stream_;
};

// Base class for matchers written as a class with virtual methods. An instance becomes usable with
// the other matchers by being wrapped in a Matcher<T>, which then owns it.
template <class T>
class MatcherInterface {
public:
    virtual ~MatcherInterface() = default;
    virtual bool MatchAndExplain(T value, MatchResultListener* listener) const = 0;
    virtual void DescribeTo(std::ostream* out) const = 0;
    // A fallback wording: "is even" becomes "not (is even)". Derived classes override it where a
    // natural phrase exists.
    virtual void DescribeNegationTo(std::ostream* out) const {
        *out << "not (";
        DescribeTo(out);
        *out << ")";
    }
};

// Any matcher, for values of type T.
template <class T>
class Matcher {
public:
    using Value = std::remove_cv_t<std::remove_reference_t<T>>;

    // A default-constructed Matcher accepts every value, so it can be stored first and assigned a
    // real matcher later.
    Matcher() : Matcher(::caserunner::gtest::AnythingMatcher()) {}
    // Implicit, so any matcher can be passed where a Matcher<T> is expected. Matcher itself is
    // excluded, which leaves copying to the copy constructor instead of wrapping one Matcher
    // inside another.
    template <class M, std::enable_if_t<::caserunner::gtest::IsMatcher<M> && !std::is_same_v<M, Matcher>, int> = 0>
    Matcher(M matcher) : impl_(std::make_shared<Held<M>>(std::move(matcher))) {}
    // A value stands for Eq(value).
    Matcher(const Value& value) : Matcher(::caserunner::gtest::EqMatcher<Value>(value)) {}
    // Lets a string literal convert straight to a Matcher of std::string. Without it the literal
    // would need two user-defined conversions, to std::string and then to Matcher, and C++ allows
    // only one implicitly. std::string itself is excluded, as the constructor above takes it.
    template <class S, std::enable_if_t<std::is_same_v<Value, std::string> && std::is_convertible_v<S, std::string> &&
                                            !::caserunner::gtest::IsMatcher<S> && !std::is_same_v<S, Value>,
                                        int> = 0>
    Matcher(const S& text) : Matcher(::caserunner::gtest::EqMatcher<std::string>(std::string(text))) {}
    // Takes ownership of the pointer, so it must come from new and mustn't be deleted or wrapped a
    // second time by the caller. It is explicit so that this handover is visible.
    explicit Matcher(const MatcherInterface<T>* legacy) : impl_(std::make_shared<Legacy>(legacy)) {}
    // Accepts an interface written for const Value& when T is spelled otherwise, for example a
    // MatcherInterface<const int&> for a Matcher<int>. If T is already const Value& both pointer
    // types are the same, so this overload drops out.
    template <class U = T, std::enable_if_t<!std::is_same_v<U, const Value&>, int> = 0>
    explicit Matcher(const MatcherInterface<const Value&>* legacy) : impl_(std::make_shared<LegacyConst>(legacy)) {}

    bool Matches(const Value& value) const { return impl_->match(value, nullptr); }
    bool MatchAndExplain(const Value& value, std::ostream* why) const { return impl_->match(value, why); }
    // The listener is dereferenced and so mustn't be null; for no explanation use Matches or pass
    // a listener with a null stream.
    bool MatchAndExplain(const Value& value, MatchResultListener* listener) const {
        return impl_->match(value, listener->stream());
    }
    void DescribeTo(std::ostream* out) const { impl_->describe(out, false); }
    void DescribeNegationTo(std::ostream* out) const { impl_->describe(out, true); }

private:
    // The type-erased interface. Both methods are const, as one implementation may be shared by
    // many Matcher copies. The virtual destructor lets derived objects be destroyed through this
    // type.
    struct Impl {
        virtual ~Impl() = default;
        virtual bool match(const Value& value, std::ostream* why) const = 0;
        virtual void describe(std::ostream* out, bool negated) const = 0;
    };
    // Adapts a matcher with template methods: the virtual call fixes the value type to Value, and
    // the inner call is then instantiated for it.
    template <class M>
    struct Held final : Impl {
        explicit Held(M m) : matcher(std::move(m)) {}
        bool match(const Value& value, std::ostream* why) const override {
            // The qualified name is needed, since an unqualified match would find this member
            // function instead of the free one.
            return ::caserunner::gtest::match(matcher, value, why);
        }
        void describe(std::ostream* out, bool negated) const override {
            negated ? matcher.DescribeNegationTo(out) : matcher.DescribeTo(out);
        }
        M matcher;
    };
    // Adapts a MatcherInterface object. Its methods want a listener instead of a bare stream, so
    // one is made for each call.
    template <class Interface>
    struct LegacyOf : Impl {
        explicit LegacyOf(const Interface* i) : legacy(i) {}
        bool match(const Value& value, std::ostream* why) const override {
            // A null `why` is carried into the listener, whose IsInterested() then returns false.
            MatchResultListener listener(why);
            return legacy->MatchAndExplain(value, &listener);
        }
        void describe(std::ostream* out, bool negated) const override {
            negated ? legacy->DescribeNegationTo(out) : legacy->DescribeTo(out);
        }
        // Deletes the wrapped object when the last Matcher copy sharing this implementation goes
        // away.
        std::unique_ptr<const Interface> legacy;
    };
    using Legacy = LegacyOf<MatcherInterface<T>>;
    using LegacyConst = LegacyOf<MatcherInterface<const Value&>>;

    // Every constructor sets it, and the methods dereference it without a check. Copying a Matcher
    // copies only this pointer, which works because the implementation is const.
    std::shared_ptr<const Impl> impl_;
};

// Deduces T from the interface pointer, so callers needn't spell it out. Ownership passes to the
// returned Matcher.
template <class T>
Matcher<T> MakeMatcher(const MatcherInterface<T>* legacy) {
    return Matcher<T>(legacy);
}
// Any object with the three methods already is a matcher, so nothing has to be wrapped and a copy
// of the same type is returned.
template <class M>
M MakePolymorphicMatcher(const M& matcher) {
    return matcher;
}

// Takes the argument by value and moves it on, so the matcher owns its expected value and may
// outlive the caller's variable.
template <class T>
auto Eq(T expected) {
    return ::caserunner::gtest::EqMatcher<T>(std::move(expected));
}
// Preferred over the template for string literals. Storing a std::string makes the comparison one
// of contents, not addresses, even when the tested value is a char pointer. The pointer mustn't be
// null.
inline auto Eq(const char* expected) { return ::caserunner::gtest::EqMatcher<std::string>(expected); }
template <class T>
auto Ne(T expected) {
    return ::caserunner::gtest::NeMatcher<T>(std::move(expected));
}
template <class T>
auto Lt(T expected) {
    return ::caserunner::gtest::LtMatcher<T>(std::move(expected));
}
template <class T>
auto Le(T expected) {
    return ::caserunner::gtest::LeMatcher<T>(std::move(expected));
}
template <class T>
auto Gt(T expected) {
    return ::caserunner::gtest::GtMatcher<T>(std::move(expected));
}
template <class T>
auto Ge(T expected) {
    return ::caserunner::gtest::GeMatcher<T>(std::move(expected));
}
// An object, not a function, so it is written without parentheses, as in Pair(1, _).
inline constexpr ::caserunner::gtest::AnythingMatcher _{};
// T is given by the caller for readability only. It isn't checked against the tested value.
template <class T>
::caserunner::gtest::AnythingMatcher A() {
    return {};
}
template <class T>
::caserunner::gtest::AnythingMatcher An() {
    return {};
}
inline ::caserunner::gtest::IsNullMatcher IsNull() { return {}; }
inline ::caserunner::gtest::NotNullMatcher NotNull() { return {}; }

using TextKind = ::caserunner::gtest::TextMatcher::Kind;
inline ::caserunner::gtest::TextMatcher HasSubstr(std::string text) { return {TextKind::Substring, std::move(text)}; }
inline ::caserunner::gtest::TextMatcher StartsWith(std::string text) { return {TextKind::Prefix, std::move(text)}; }
inline ::caserunner::gtest::TextMatcher EndsWith(std::string text) { return {TextKind::Suffix, std::move(text)}; }
inline ::caserunner::gtest::TextMatcher ContainsRegex(std::string regex) {
    return {TextKind::ContainsRegex, std::move(regex)};
}
inline ::caserunner::gtest::TextMatcher MatchesRegex(std::string regex) {
    return {TextKind::MatchesRegex, std::move(regex)};
}
inline ::caserunner::gtest::TextMatcher StrEq(std::string text) { return {TextKind::Equal, std::move(text)}; }
inline ::caserunner::gtest::TextMatcher StrNe(std::string text) { return {TextKind::NotEqual, std::move(text)}; }
inline ::caserunner::gtest::TextMatcher StrCaseEq(std::string text) {
    return {TextKind::EqualIgnoringCase, std::move(text)};
}
inline ::caserunner::gtest::TextMatcher StrCaseNe(std::string text) {
    return {TextKind::NotEqualIgnoringCase, std::move(text)};
}

inline ::caserunner::gtest::IsEmptyMatcher IsEmpty() { return {}; }
// The argument may be a number or a matcher: SizeIs(3) means SizeIs(Eq(3)).
template <class M>
auto SizeIs(const M& size) {
    return ::caserunner::gtest::SizeIsMatcher(::caserunner::gtest::as_matcher(size));
}
template <class M>
auto Contains(const M& element) {
    return ::caserunner::gtest::ContainsMatcher(::caserunner::gtest::as_matcher(element));
}
template <class M>
auto Each(const M& element) {
    return ::caserunner::gtest::EachMatcher(::caserunner::gtest::as_matcher(element));
}
// The matcher types are spelled out from as_matcher, so values and matchers may be mixed freely:
// ElementsAre(1, Gt(5), _) expects exactly three elements.
template <class... M>
auto ElementsAre(const M&... elements) {
    return ::caserunner::gtest::ElementsMatcher<decltype(::caserunner::gtest::as_matcher(elements))...>(
        true, ::caserunner::gtest::as_matcher(elements)...);
}
template <class... M>
auto UnorderedElementsAre(const M&... elements) {
    return ::caserunner::gtest::ElementsMatcher<decltype(::caserunner::gtest::as_matcher(elements))...>(
        false, ::caserunner::gtest::as_matcher(elements)...);
}
// Copies the expected elements into a vector of the plain element type, so the source may be any
// range with begin and end, a C array included.
template <class Container>
auto ElementsAreArray(const Container& expected) {
    using Element = std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(expected))>>;
    return ::caserunner::gtest::ElementsAreArrayMatcher<Element>(
        std::vector<Element>(std::begin(expected), std::end(expected)));
}
// Needed because a braced list such as {1, 2, 3} has no type from which the Container overload
// could be deduced.
template <class T>
auto ElementsAreArray(std::initializer_list<T> expected) {
    return ::caserunner::gtest::ElementsAreArrayMatcher<T>(std::vector<T>(expected));
}
template <class M>
auto Not(const M& inner) {
    return ::caserunner::gtest::NotMatcher(::caserunner::gtest::as_matcher(inner));
}
// The parts are copied into the result, so the arguments may be temporaries. A plain value counts
// as Eq: AnyOf(1, 2) accepts 1 or 2.
template <class... M>
auto AllOf(const M&... matchers) {
    return ::caserunner::gtest::JunctionMatcher<true, decltype(::caserunner::gtest::as_matcher(matchers))...>(
        ::caserunner::gtest::as_matcher(matchers)...);
}
template <class... M>
auto AnyOf(const M&... matchers) {
    return ::caserunner::gtest::JunctionMatcher<false, decltype(::caserunner::gtest::as_matcher(matchers))...>(
        ::caserunner::gtest::as_matcher(matchers)...);
}
template <class Predicate>
auto Truly(Predicate predicate) {
    return ::caserunner::gtest::TrulyMatcher<Predicate>(std::move(predicate));
}
template <class M>
auto Pointee(const M& inner) {
    return ::caserunner::gtest::PointeeMatcher(::caserunner::gtest::as_matcher(inner));
}
// Either part may be a value or a matcher. Used inside a container matcher it checks map entries,
// as in Contains(Pair(1, Gt(5))).
template <class A, class B>
auto Pair(const A& first, const B& second) {
    return ::caserunner::gtest::PairMatcher(::caserunner::gtest::as_matcher(first),
                                            ::caserunner::gtest::as_matcher(second));
}
// The trailing true selects almost_equal, and the 0 is an unused error bound.
inline auto FloatEq(float expected) { return ::caserunner::gtest::FloatingMatcher<float>(expected, 0, true); }
inline auto DoubleEq(double expected) { return ::caserunner::gtest::FloatingMatcher<double>(expected, 0, true); }
inline auto FloatNear(float expected, float max_error) {
    return ::caserunner::gtest::FloatingMatcher<float>(expected, max_error, false);
}
inline auto DoubleNear(double expected, double max_error) {
    return ::caserunner::gtest::FloatingMatcher<double>(expected, max_error, false);
}

// Matches(m)(value), Value(value, m), ExplainMatchResult(m, value, listener).
template <class M>
auto Matches(const M& matcher) {
    // The matcher is copied into the closure, so the returned predicate can be stored or handed to
    // an algorithm after the argument is gone.
    return [m = ::caserunner::gtest::as_matcher(matcher)](const auto& value) {
        return ::caserunner::gtest::match(m, value, nullptr);
    };
}
template <class T, class M>
bool Value(const T& value, const M& matcher) {
    return ::caserunner::gtest::match(::caserunner::gtest::as_matcher(matcher), value, nullptr);
}
// For use inside a custom matcher: delegates to another one and lets it explain into the same
// listener, which must not be null.
template <class M, class T>
bool ExplainMatchResult(const M& matcher, const T& value, MatchResultListener* listener) {
    return ::caserunner::gtest::match(::caserunner::gtest::as_matcher(matcher), value, listener->stream());
}
template <class M>
std::string DescribeMatcher(const M& matcher, bool negation = false) {
    // Converting first allows a plain value, so DescribeMatcher(3) gives "is equal to 3".
    const auto m = ::caserunner::gtest::as_matcher(matcher);
    return negation ? ::caserunner::gtest::describe_negation(m) : ::caserunner::gtest::describe(m);
}

}  // namespace testing

// #value records the source text for the "Value of:" line. The preprocessor splits arguments at
// commas outside parentheses, so an expression such as std::pair<int, int>(1, 2) has to be wrapped
// in an extra pair of parentheses.
#define EXPECT_THAT(value, matcher)                                                                       \
    CASERUNNER_GTEST_RESULT_(                                                                             \
        ::caserunner::gtest::check_that(#value, value, ::caserunner::gtest::as_matcher(matcher)),         \
        CASERUNNER_GTEST_NONFATAL_)
// Does the same check and builds the same message as EXPECT_THAT; only the last macro argument
// differs.
#define ASSERT_THAT(value, matcher)                                                                       \
    CASERUNNER_GTEST_RESULT_(                                                                             \
        ::caserunner::gtest::check_that(#value, value, ::caserunner::gtest::as_matcher(matcher)),         \
        CASERUNNER_GTEST_FATAL_)

// --- MATCHER, MATCHER_P, MATCHER_P2, MATCHER_P3 ---------------------------------------------
namespace caserunner::gtest {
// "IsEven" reads "is even".
std::string words_of(const char* name);
// " (n: 3)" or " (a: 1, b: 2)"
std::string parameter_text(std::initializer_list<const char*> names, std::initializer_list<std::string> values);
// The description of a matcher: what its author wrote, or its name in words.
// (A written description may say its negation itself, through `negation`.)
inline std::string matcher_description(std::string_view written, const char* name, bool negated,
                                       const std::string& params) {
    // A written description is taken as it stands, for both the positive and the negated case, and
    // the parameters aren't appended to it. An author who wants a negated text has to build it
    // from `negation`.
    if (!written.empty()) return std::string(written);
    const std::string text = words_of(name) + params;
    // Without a written description, a matcher named IsEven reads "is even", and "not (is even)"
    // when negated.
    return negated ? "not (" + text + ")" : text;
}
}  // namespace caserunner::gtest

// The part common to all generated classes. The description is pasted into text(), so the author's
// expression can use `negation` and the parameter fields, and it is evaluated anew at each
// description. The block ends inside a private section, so anything that must be public, such as
// the parameter fields, has to come before it.
#define CASERUNNER_GTEST_MATCHER_CLASS_BODY_(Class, name, description, params_text)                             \
    template <class arg_type>                                                                                   \
    bool MatchAndExplain(const arg_type& arg, std::ostream* why) const {                                        \
        ::testing::MatchResultListener listener(why);                                                           \
        return Match(arg, &listener);                                                                           \
    }                                                                                                           \
    template <class arg_type>                                                                                   \
    bool Match(const arg_type& arg, ::testing::MatchResultListener* result_listener) const;                      \
    void DescribeTo(std::ostream* out) const { *out << text(false); }                                           \
    void DescribeNegationTo(std::ostream* out) const { *out << text(true); }                                    \
                                                                                                                \
private:                                                                                                        \
    std::string text(bool negation) const {                                                                     \
        (void)negation;                                                                                         \
        return ::caserunner::gtest::matcher_description(description, #name, negation, params_text);             \
    }

// The expansion stops after the signature of Match, so the braces the author writes next become
// its body, with arg, arg_type and result_listener in scope. Match is a template, and one matcher
// therefore serves every type for which that body compiles. Since it defines member templates, the
// macro belongs at namespace scope.
#define MATCHER(name, description)                                                                    \
    class name##Matcher {                                                                             \
    public:                                                                                           \
        CASERUNNER_GTEST_MATCHER_CLASS_BODY_(name##Matcher, name, description, std::string())         \
    };                                                                                                \
    [[maybe_unused]] inline name##Matcher name() { return {}; }                                       \
    template <class arg_type>                                                                         \
    bool name##Matcher::Match([[maybe_unused]] const arg_type& arg,                                   \
                              [[maybe_unused]] ::testing::MatchResultListener* result_listener) const

// Adds one parameter, whose type is deduced when the factory is called. It becomes a const field
// with the author's own name for it, so the body can use that name directly. The factory takes it
// by value, so a string literal arrives as a const char*.
#define MATCHER_P(name, p0, description)                                                                         \
    template <class p0##_type>                                                                                   \
    class name##MatcherP {                                                                                       \
    public:                                                                                                      \
        explicit name##MatcherP(p0##_type p0##_value) : p0(std::move(p0##_value)) {}                             \
        p0##_type const p0;                                                                                      \
        CASERUNNER_GTEST_MATCHER_CLASS_BODY_(name##MatcherP, name, description,                                  \
                                             ::caserunner::gtest::parameter_text({#p0}, {::testing::PrintToString(p0)})) \
    };                                                                                                           \
    template <class p0##_type>                                                                                   \
    name##MatcherP<p0##_type> name(p0##_type p0) {                                                               \
        return name##MatcherP<p0##_type>(std::move(p0));                                                         \
    }                                                                                                            \
    template <class p0##_type>                                                                                   \
    template <class arg_type>                                                                                    \
    bool name##MatcherP<p0##_type>::Match([[maybe_unused]] const arg_type& arg,                                  \
                                          [[maybe_unused]] ::testing::MatchResultListener* result_listener) const

// As MATCHER_P with two parameters of independent types. The fields are declared in the order in
// which the constructor initializes them, and the names and printed values passed to
// parameter_text must stay in matching order, so that each value appears beside its own name.
#define MATCHER_P2(name, p0, p1, description)                                                                    \
    template <class p0##_type, class p1##_type>                                                                  \
    class name##MatcherP2 {                                                                                      \
    public:                                                                                                      \
        name##MatcherP2(p0##_type p0##_value, p1##_type p1##_value)                                              \
            : p0(std::move(p0##_value)), p1(std::move(p1##_value)) {}                                            \
        p0##_type const p0;                                                                                      \
        p1##_type const p1;                                                                                      \
        CASERUNNER_GTEST_MATCHER_CLASS_BODY_(                                                                    \
            name##MatcherP2, name, description,                                                                  \
            ::caserunner::gtest::parameter_text({#p0, #p1},                                                      \
                                                {::testing::PrintToString(p0), ::testing::PrintToString(p1)}))   \
    };                                                                                                           \
    template <class p0##_type, class p1##_type>                                                                  \
    name##MatcherP2<p0##_type, p1##_type> name(p0##_type p0, p1##_type p1) {                                     \
        return name##MatcherP2<p0##_type, p1##_type>(std::move(p0), std::move(p1));                              \
    }                                                                                                            \
    template <class p0##_type, class p1##_type>                                                                  \
    template <class arg_type>                                                                                    \
    bool name##MatcherP2<p0##_type, p1##_type>::Match(                                                           \
        [[maybe_unused]] const arg_type& arg, [[maybe_unused]] ::testing::MatchResultListener* result_listener) const
