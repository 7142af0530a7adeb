#pragma once
// Checks for case bodies. A failed check aborts the case through the abort
// facility, located at the check's call site:
//
//   CHECK(list.empty());            // assertion failed: list.empty()
//   caserunner::check_eq(size, 3);      // assertion `left == right` failed
//                                   //   left: 4
//                                   //  right: 3
//
// Values are shown as text: strings quoted with escapes, optionals as
// Some(...) or None, ranges as [a, b], other types through a show_value
// found by argument-dependent lookup or their operator<<.

#include <charconv>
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

// Whether an integer equals a floating value, exactly: the integer is never
// rounded to the floating type, nor the floating value cut to an integer.
template <integer I, std::floating_point F>
constexpr bool integer_equals_floating(I integer_value, F floating_value) noexcept {
    using Promoted = decltype(+integer_value);
    if (floating_value != floating_value) return false;  // NaN
    // The bounds are powers of two, exact in any floating type: [min, max + 1).
    constexpr int bits = std::numeric_limits<Promoted>::digits;
    const long double low = std::is_signed_v<Promoted> ? -std::ldexp(1.0L, bits) : 0.0L;
    const long double high = std::ldexp(1.0L, bits);
    const long double wide = floating_value;
    if (!(wide >= low && wide < high)) return false;
    if (std::trunc(wide) != wide) return false;
    return static_cast<Promoted>(wide) == +integer_value;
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
        return integer_equals_floating(left, right);
    } else if constexpr (std::floating_point<L> && integer<R>) {
        return integer_equals_floating(right, left);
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

}  // namespace detail

// A condition that must hold; the message quotes it as written.
inline void check(bool condition, std::string_view text,
                  support::SourceLocation where = support::SourceLocation::current()) {
    if (!condition) support::abort_with(support::concat("assertion failed: ", text), where);
}

// Equality of a value with the expected one, each compared as written: no
// conversion changes either value (1 never equals 1.9, 0.1f never equals
// 0.1, C strings compare by content). An expected value written in braces
// is a value of the actual one's type.
template <class L, class R = L>
void check_eq(const L& left, const R& right, support::SourceLocation where = support::SourceLocation::current()) {
    if (detail::equal_values(left, right)) return;
    support::abort_with(support::concat("assertion `left == right` failed\n  left: ", detail::shown_actual<L, R>(left),
                                        "\n right: ", detail::shown_expected<L, R>(right)),
                        where);
}

}  // namespace caserunner

#define RUNNER_CHECK(condition) ::caserunner::check(static_cast<bool>(condition), #condition)
#if !defined(RUNNER_NO_SHORT_NAMES) && !defined(CHECK)
#define CHECK(condition) RUNNER_CHECK(condition)
#endif
