#pragma once
// Checks for case bodies. A failed check aborts the case through the abort
// facility, located at the check's call site:
//
//   CHECK(list.empty());            // assertion failed: list.empty()
//   runner::check_eq(size, 3);      // assertion `left == right` failed
//                                   //   left: 4
//                                   //  right: 3
//
// Values are shown as text: strings quoted with escapes, optionals as
// Some(...) or None, ranges as [a, b], other types through a show_value
// found by argument-dependent lookup or their operator<<.

#include <charconv>
#include <concepts>
#include <optional>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/abort.hpp"
#include "support/source_location.hpp"
#include "support/text.hpp"

namespace runner {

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

}  // namespace detail

// Appends the shown text of `value` to `out`.
template <class T>
void show(std::string& out, const T& value) {
    if constexpr (detail::has_show_value<T>) {
        show_value(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        support::append_debug_quoted(out, std::string_view(value));
    } else if constexpr (std::is_same_v<T, char>) {
        support::append_debug_quoted(out, std::string_view(&value, 1));
    } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
        char digits[64];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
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

// A condition that must hold; the message quotes it as written.
inline void check(bool condition, std::string_view text,
                  support::SourceLocation where = support::SourceLocation::current()) {
    if (!condition) support::abort_with(support::concat("assertion failed: ", text), where);
}

// Equality of a value with the expected one, converted to the value's type.
template <class T>
void check_eq(const T& left, const std::type_identity_t<T>& right,
              support::SourceLocation where = support::SourceLocation::current()) {
    if (left == right) return;
    support::abort_with(
        support::concat("assertion `left == right` failed\n  left: ", shown(left), "\n right: ", shown(right)),
        where);
}

}  // namespace runner

#define RUNNER_CHECK(condition) ::runner::check(static_cast<bool>(condition), #condition)
#if !defined(RUNNER_NO_SHORT_NAMES) && !defined(CHECK)
#define CHECK(condition) RUNNER_CHECK(condition)
#endif
