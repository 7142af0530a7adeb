#pragma once
// Checks for case bodies. A failed check aborts the case through the abort
// facility, located at the check's call site:
//
//   CHECK(list.empty());                  // assertion failed: list.empty()
//   caserunner::check_eq(size, 3);        // assertion `left == right` failed
//                                         //   left: 4
//                                         //  right: 3
//   caserunner::check_lt(size, 3, "room left");  // ... and "room left" on a
//                                                // line of its own
//
// Values are shown as text: strings quoted with escapes, optionals as
// Some(...) or None, ranges as [a, b], other types through a show_value
// found by argument-dependent lookup or their operator<<.

#include <charconv>
#include <compare>
#include <exception>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "caserunner/skip.hpp"
#include "caserunner/support/abort.hpp"
#include "caserunner/support/source_location.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {

template <class T>
void show(std::string& out, const T& value);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept has_show_value = requires(std::string& out, const T& value) { show_value(out, value); };

template <class T>
concept streamable = requires(std::ostream& stream, const T& value) { stream << value; };

template <class T>
inline constexpr bool always_false = false;

template <class T>
concept boolean = std::same_as<std::remove_cv_t<T>, bool>;

// Integers of every type, characters included, but not bool.
template <class T>
concept integer = std::integral<T> && !boolean<T>;

template <class T>
concept number = integer<T> || std::floating_point<T>;

template <class T>
concept character = std::same_as<std::remove_cv_t<T>, char> || std::same_as<std::remove_cv_t<T>, signed char> ||
                    std::same_as<std::remove_cv_t<T>, unsigned char> || std::same_as<std::remove_cv_t<T>, char8_t>;

// A C string: a pointer to (or array of) narrow characters.
template <class T>
concept c_string = std::is_pointer_v<std::decay_t<T>> && character<std::remove_pointer_t<std::decay_t<T>>>;

template <class T>
concept string_like = c_string<T> || std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept value_range = std::ranges::input_range<const T> && !string_like<T>;

// The characters of a C string; null for a null pointer.
template <c_string T>
const char* c_string_data(const T& value) noexcept {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<const char*>(value);
    else return reinterpret_cast<const char*>(&value[0]);
}

}  // namespace detail

// Appends the shown text of `value` to `out`.
template <class T>
void show(std::string& out, const T& value) {
    if constexpr (detail::has_show_value<T>) {
        show_value(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (detail::c_string<T>) {
        if (const char* text = detail::c_string_data(value)) support::append_debug_quoted(out, text);
        else out += "null";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        support::append_debug_quoted(out, std::string_view(value));
    } else if constexpr (std::is_same_v<T, char>) {
        support::append_debug_quoted(out, std::string_view(&value, 1));
    } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
        char digits[64];
        // Promoted, so that every character type shows its number.
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, +value);
        if (error == std::errc{}) out.append(digits, end);
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        out += "None";
    } else if constexpr (detail::is_optional<T>::value) {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        show(out, *value);
        out += ')';
    } else if constexpr (std::ranges::input_range<const T>) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            show(out, element);
        }
        out += ']';
    } else if constexpr (detail::streamable<T>) {
        std::ostringstream stream;
        stream << value;
        out += stream.str();
    } else {
        out += "<value>";
    }
}

template <class T>
std::string shown(const T& value) {
    std::string out;
    show(out, value);
    return out;
}

namespace detail {

// How an integer compares with a floating value, exactly: the integer is
// never rounded to the floating type, nor the floating value cut to an
// integer; NaN is unordered with every integer.
template <integer I, std::floating_point F>
constexpr std::partial_ordering integer_versus_floating(I integer_value, F floating_value) noexcept {
    using Promoted = decltype(+integer_value);
    if (floating_value != floating_value) return std::partial_ordering::unordered;
    constexpr int bits = std::numeric_limits<Promoted>::digits;
    const long double low = std::is_signed_v<Promoted> ? -std::ldexp(1.0L, bits) : 0.0L;
    const long double high = std::ldexp(1.0L, bits);
    const long double wide = floating_value;
    if (wide < low) return std::partial_ordering::greater;
    if (wide >= high) return std::partial_ordering::less;
    // Within range the whole part is exact in the integer type; the fraction decides a tie.
    const long double whole = std::trunc(wide);
    const Promoted whole_value = static_cast<Promoted>(whole);
    if (std::cmp_less(+integer_value, whole_value)) return std::partial_ordering::less;
    if (std::cmp_greater(+integer_value, whole_value)) return std::partial_ordering::greater;
    if (wide > whole) return std::partial_ordering::less;
    if (wide < whole) return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
}

// Equality of two values as they were written: numbers by value whatever
// their types, C strings by content, optionals and ranges element by element,
// anything else through its own ==.
template <class L, class R>
constexpr bool equal_values(const L& left, const R& right) {
    if constexpr (boolean<L> && boolean<R>) {
        return left == right;
    } else if constexpr ((boolean<L> && number<R>) || (number<L> && boolean<R>)) {
        static_assert(always_false<L>,
                      "caserunner::check_eq compares a bool with a number; compare with true or false, or convert "
                      "explicitly");
        return false;
    } else if constexpr (integer<L> && integer<R>) {
        // Promotion keeps every value, characters included.
        return std::cmp_equal(+left, +right);
    } else if constexpr (integer<L> && std::floating_point<R>) {
        return integer_versus_floating(left, right) == 0;
    } else if constexpr (std::floating_point<L> && integer<R>) {
        return integer_versus_floating(right, left) == 0;
    } else if constexpr (std::floating_point<L> && std::floating_point<R>) {
        // The narrower value widens exactly.
        using Common = std::common_type_t<L, R>;
        return static_cast<Common>(left) == static_cast<Common>(right);
    } else if constexpr (c_string<L> && c_string<R>) {
        const char* const a = c_string_data(left);
        const char* const b = c_string_data(right);
        if (a == nullptr || b == nullptr) return a == b;
        return std::string_view(a) == std::string_view(b);
    } else if constexpr (is_optional<L>::value && is_optional<R>::value) {
        if (left.has_value() != right.has_value()) return false;
        return !left.has_value() || equal_values(*left, *right);
    } else if constexpr (is_optional<L>::value && std::is_same_v<R, std::nullopt_t>) {
        return !left.has_value();
    } else if constexpr (std::is_same_v<L, std::nullopt_t> && is_optional<R>::value) {
        return !right.has_value();
    } else if constexpr (is_optional<L>::value) {
        return left.has_value() && equal_values(*left, right);
    } else if constexpr (is_optional<R>::value) {
        return right.has_value() && equal_values(left, *right);
    } else if constexpr (value_range<L> && value_range<R>) {
        auto a = std::ranges::begin(left);
        auto b = std::ranges::begin(right);
        const auto a_end = std::ranges::end(left);
        const auto b_end = std::ranges::end(right);
        for (; a != a_end && b != b_end; ++a, ++b)
            if (!equal_values(*a, *b)) return false;
        return a == a_end && b == b_end;
    } else if constexpr (requires { static_cast<bool>(left == right); }) {
        return static_cast<bool>(left == right);
    } else {
        static_assert(always_false<L>, "caserunner::check_eq needs two values that compare with ==");
        return false;
    }
}

// A value as the comparison saw it: a float compared with a double shows
// the double it widened to, so two different values never read the same.
template <class Self, class Other>
void show_compared(std::string& out, const Self& value) {
    if constexpr (std::floating_point<Self> && std::floating_point<Other> && !std::is_same_v<Self, Other>)
        show(out, static_cast<std::common_type_t<Self, Other>>(value));
    else
        show(out, value);
}

template <class L, class R>
std::string shown_actual(const L& left) {
    std::string out;
    show_compared<L, R>(out, left);
    return out;
}

// The expected value as a value of the actual one's type would be shown: a
// plain value expected for an optional shows as Some(...).
template <class L, class R>
std::string shown_expected(const R& right) {
    std::string out;
    if constexpr (is_optional<L>::value && !is_optional<R>::value && !std::is_same_v<R, std::nullopt_t>) {
        out += "Some(";
        show_compared<R, typename L::value_type>(out, right);
        out += ')';
    } else {
        show_compared<R, L>(out, right);
    }
    return out;
}

// The order of two values as they were written, under the same rules as
// equal_values: integers by value, an integer and a floating value exactly,
// NaN unordered with everything, C strings by content. Other types use the
// operator of the check itself (see ordered).
template <class L, class R>
inline constexpr bool numbers_or_c_strings = (number<L> && number<R>) || (c_string<L> && c_string<R>);

template <class L, class R>
constexpr std::partial_ordering order_of(const L& left, const R& right) {
    if constexpr (integer<L> && integer<R>) {
        if (std::cmp_less(+left, +right)) return std::partial_ordering::less;
        if (std::cmp_greater(+left, +right)) return std::partial_ordering::greater;
        return std::partial_ordering::equivalent;
    } else if constexpr (integer<L> && std::floating_point<R>) {
        return integer_versus_floating(left, right);
    } else if constexpr (std::floating_point<L> && integer<R>) {
        return 0 <=> integer_versus_floating(right, left);
    } else if constexpr (std::floating_point<L> && std::floating_point<R>) {
        using Common = std::common_type_t<L, R>;
        return static_cast<Common>(left) <=> static_cast<Common>(right);
    } else {
        const char* const a = c_string_data(left);
        const char* const b = c_string_data(right);
        if (a == nullptr || b == nullptr) return std::partial_ordering::unordered;
        return std::string_view(a) <=> std::string_view(b);
    }
}

enum class Relation { Less, LessEqual, Greater, GreaterEqual };

template <Relation relation, class L, class R>
constexpr bool ordered(const L& left, const R& right) {
    if constexpr ((boolean<L> && number<R>) || (number<L> && boolean<R>)) {
        static_assert(always_false<L>,
                      "caserunner's ordering checks compare a bool with a number; convert explicitly");
        return false;
    } else if constexpr (numbers_or_c_strings<L, R>) {
        const std::partial_ordering order = order_of(left, right);
        if constexpr (relation == Relation::Less) return order < 0;
        else if constexpr (relation == Relation::LessEqual) return order <= 0;
        else if constexpr (relation == Relation::Greater) return order > 0;
        else return order >= 0;
    } else if constexpr (relation == Relation::Less && requires { static_cast<bool>(left < right); }) {
        return static_cast<bool>(left < right);
    } else if constexpr (relation == Relation::LessEqual && requires { static_cast<bool>(left <= right); }) {
        return static_cast<bool>(left <= right);
    } else if constexpr (relation == Relation::Greater && requires { static_cast<bool>(left > right); }) {
        return static_cast<bool>(left > right);
    } else if constexpr (relation == Relation::GreaterEqual && requires { static_cast<bool>(left >= right); }) {
        return static_cast<bool>(left >= right);
    } else {
        static_assert(always_false<L>, "caserunner's ordering checks need two values that compare with the operator");
        return false;
    }
}

// Every check fails here: its own text, then the message on a line of its own.
[[noreturn]] inline void fail_check(std::string text, std::string_view message, support::SourceLocation where) {
    if (!message.empty()) {
        text += '\n';
        text += message;
    }
    support::abort_with(std::move(text), where);
}

// "assertion `left OP right` failed" with both values shown, then the message.
template <class L, class R>
[[noreturn]] void fail_comparison(std::string_view relation, const L& left, const R& right, std::string_view message,
                                  support::SourceLocation where) {
    fail_check(support::concat("assertion `left ", relation, " right` failed\n  left: ", shown_actual<L, R>(left),
                               "\n right: ", shown_expected<L, R>(right)),
               message, where);
}

// A thrown exception as a failure shows it: its demangled type, and the
// quoted what() on a line of its own for a std::exception.
std::string thrown_description(std::exception_ptr thrown);

}  // namespace detail

// The text a check adds on a line of its own below its own failure text.
// It only views the text: a check that passes costs nothing for it.
class Message {
public:
    constexpr Message() noexcept = default;
    constexpr Message(const char* text) noexcept : text_(text != nullptr ? text : "") {}
    constexpr Message(std::string_view text) noexcept : text_(text) {}
    Message(const std::string& text) noexcept : text_(text) {}
    constexpr std::string_view text() const noexcept { return text_; }

private:
    std::string_view text_;
};

// A condition that must hold; the failure quotes it as written.
inline void check(bool condition, std::string_view text, Message message = {},
                  support::SourceLocation where = support::SourceLocation::current()) {
    if (!condition) detail::fail_check(support::concat("assertion failed: ", text), message.text(), where);
}

// Equality of a value with the expected one, each compared as written: no
// conversion changes either value (1 never equals 1.9, 0.1f never equals
// 0.1, C strings compare by content). An expected value written in braces
// is a value of the actual one's type.
template <class L, class R = L>
void check_eq(const L& left, const R& right, Message message = {},
              support::SourceLocation where = support::SourceLocation::current()) {
    if (!detail::equal_values(left, right)) detail::fail_comparison("==", left, right, message.text(), where);
}

// The other comparisons, under the same rules: no conversion changes either
// value (-1 is less than UINT_MAX, 2 is less than 2.5, NaN is in no order).
template <class L, class R = L>
void check_ne(const L& left, const R& right, Message message = {},
              support::SourceLocation where = support::SourceLocation::current()) {
    if (detail::equal_values(left, right)) detail::fail_comparison("!=", left, right, message.text(), where);
}
template <class L, class R = L>
void check_lt(const L& left, const R& right, Message message = {},
              support::SourceLocation where = support::SourceLocation::current()) {
    if (!detail::ordered<detail::Relation::Less>(left, right))
        detail::fail_comparison("<", left, right, message.text(), where);
}
template <class L, class R = L>
void check_le(const L& left, const R& right, Message message = {},
              support::SourceLocation where = support::SourceLocation::current()) {
    if (!detail::ordered<detail::Relation::LessEqual>(left, right))
        detail::fail_comparison("<=", left, right, message.text(), where);
}
template <class L, class R = L>
void check_gt(const L& left, const R& right, Message message = {},
              support::SourceLocation where = support::SourceLocation::current()) {
    if (!detail::ordered<detail::Relation::Greater>(left, right))
        detail::fail_comparison(">", left, right, message.text(), where);
}
template <class L, class R = L>
void check_ge(const L& left, const R& right, Message message = {},
              support::SourceLocation where = support::SourceLocation::current()) {
    if (!detail::ordered<detail::Relation::GreaterEqual>(left, right))
        detail::fail_comparison(">=", left, right, message.text(), where);
}

// How far apart two floating values may be: an absolute distance, a
// fraction of the larger magnitude, or either of the two (the wider wins).
struct Tolerance {
    double absolute = 0;
    double relative = 0;
};
constexpr Tolerance absolute(double distance) noexcept { return {distance, 0}; }
constexpr Tolerance relative(double fraction) noexcept { return {0, fraction}; }
constexpr Tolerance absolute_or_relative(double distance, double fraction) noexcept { return {distance, fraction}; }

// Two floating values within a tolerance. NaN never passes; equal infinities do.
template <std::floating_point L, std::floating_point R>
void check_near(L left, R right, Tolerance tolerance, Message message = {},
                support::SourceLocation where = support::SourceLocation::current()) {
    using Common = std::common_type_t<L, R, double>;
    const Common a = left;
    const Common b = right;
    const Common difference = std::fabs(a - b);
    const Common allowed = std::fmax(static_cast<Common>(tolerance.absolute),
                                     static_cast<Common>(tolerance.relative) * std::fmax(std::fabs(a), std::fabs(b)));
    // An infinity is near only itself, whatever the tolerance.
    if (a == b || (std::isfinite(a) && std::isfinite(b) && difference <= allowed)) return;
    std::string text = support::concat("assertion `|left - right| <= tolerance` failed\n      left: ",
                                       detail::shown_actual<L, R>(left), "\n     right: ",
                                       detail::shown_expected<L, R>(right), "\ndifference: ", shown(difference),
                                       "\n tolerance: ", shown(allowed));
    if (tolerance.relative != 0 && tolerance.absolute != 0)
        text += support::concat(" (the wider of ", shown(tolerance.absolute), " absolute and ",
                                shown(tolerance.relative), " relative)");
    else if (tolerance.relative != 0)
        text += support::concat(" (", shown(tolerance.relative), " relative)");
    detail::fail_check(std::move(text), message.text(), where);
}

namespace detail {

template <class Expected>
std::string expected_type_name() {
    return support::readable_type_name(typeid(Expected));
}

template <class Expected, class Callable>
void check_throws_impl(Callable&& callable, const std::string_view* contained, Message message,
                       support::SourceLocation where) {
    std::string relation = support::concat("throws ", expected_type_name<Expected>());
    if (contained != nullptr) relation += support::concat(" with ", support::debug_quoted(*contained), " in what()");
    std::string thrown = "nothing";
    try {
        std::forward<Callable>(callable)();
    } catch (const support::Abort&) {
        // A failed check inside is the case's failure, though Abort is a std::exception.
        if constexpr (!std::is_same_v<Expected, support::Abort>) throw;
        return;
    } catch (const support::ValueAbort&) {
        throw;
    } catch (const Skipped&) {
        throw;
    } catch (const Expected& caught) {
        if (contained == nullptr) return;
        if constexpr (std::is_base_of_v<std::exception, Expected>) {
            if (std::string_view(caught.what()).find(*contained) != std::string_view::npos) return;
        }
        thrown = thrown_description(std::current_exception());
    } catch (...) {
        thrown = thrown_description(std::current_exception());
    }
    fail_check(support::concat("assertion `", relation, "` failed\n  thrown: ", thrown), message.text(), where);
}

}  // namespace detail

// A callable that throws `Expected` or a type derived from it. A failed
// check inside the callable fails the case as it would anywhere.
template <class Expected, class Callable>
void check_throws(Callable&& callable, Message message = {},
                  support::SourceLocation where = support::SourceLocation::current()) {
    detail::check_throws_impl<Expected>(std::forward<Callable>(callable), nullptr, message, where);
}

// The same, with `contained` in the exception's what().
template <class Expected, class Callable>
void check_throws_with(Callable&& callable, std::string_view contained, Message message = {},
                       support::SourceLocation where = support::SourceLocation::current()) {
    static_assert(std::is_base_of_v<std::exception, Expected>,
                  "caserunner::check_throws_with reads what(): the expected type must derive from std::exception");
    detail::check_throws_impl<Expected>(std::forward<Callable>(callable), &contained, message, where);
}

// A callable that throws nothing.
template <class Callable>
void check_nothrow(Callable&& callable, Message message = {},
                   support::SourceLocation where = support::SourceLocation::current()) {
    std::string thrown;
    try {
        std::forward<Callable>(callable)();
        return;
    } catch (const support::Abort&) {
        throw;
    } catch (const support::ValueAbort&) {
        throw;
    } catch (const Skipped&) {
        throw;
    } catch (...) {
        thrown = detail::thrown_description(std::current_exception());
    }
    detail::fail_check(support::concat("assertion `throws nothing` failed\n  thrown: ", thrown), message.text(), where);
}

}  // namespace caserunner

// CHECK(condition) or CHECK(condition, message).
#define RUNNER_CHECK(condition, ...) \
    ::caserunner::check(static_cast<bool>(condition), #condition __VA_OPT__(, ::caserunner::Message(__VA_ARGS__)))
#if !defined(RUNNER_NO_SHORT_NAMES) && !defined(CHECK)
#define CHECK(...) RUNNER_CHECK(__VA_ARGS__)
#endif
