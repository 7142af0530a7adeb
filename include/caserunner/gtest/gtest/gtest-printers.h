/*
 * Turns a value of any type into text by choosing one branch of print_value at compile time from
 * the traits defined above it. Containers, tuples, optionals and variants call print_value again
 * for what they hold, so nested values follow the same rules at any depth. The order of the
 * branches matters, because a type that satisfies several traits is shown by the first that
 * matches. The functions in namespace testing are thin entry points to the same path.
 */
#pragma once
// How values are shown in failure messages: a type's own PrintTo (found by
// argument-dependent lookup) first, then text forms for the standard kinds
// (characters, strings, pointers, containers, tuples, optionals), then the
// type's operator<<, and for anything else a dump of its bytes.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace caserunner::gtest {

// Library pieces: the text forms of the basic kinds.
void print_char(std::ostream& out, std::uint32_t code);
void print_text(std::ostream& out, std::string_view text);  // quoted, escaped
void print_wide_text(std::ostream& out, std::wstring_view text);
// One overload for each floating type, so a float arrives as a float and is not widened first.
void print_floating(std::ostream& out, double value);
void print_floating(std::ostream& out, float value);
void print_floating(std::ostream& out, long double value);
void print_bytes(std::ostream& out, const unsigned char* bytes, std::size_t count);
void print_pointer(std::ostream& out, const void* pointer);

namespace printing {
// The overload a type's own PrintTo must beat: a PrintTo found by
// argument-dependent lookup is taken; this one never is.
template <class T>
void PrintTo(const T&, std::ostream*) = delete;

template <class T, class = void>
struct has_print_to : std::false_type {};
// If overload resolution picks the deleted template, substitution fails and the answer is false. A
// PrintTo for the exact type beats the template, but one that takes a base class loses to it for a
// derived value, as the template matches exactly.
template <class T>
struct has_print_to<T, std::void_t<decltype(PrintTo(std::declval<const T&>(), std::declval<std::ostream*>()))>>
    : std::true_type {};

template <class T>
void call_print_to(const T& value, std::ostream& out) {
    // Called from inside this namespace so that lookup sees the same overloads as has_print_to
    // did.
    PrintTo(value, &out);
}
}  // namespace printing

template <class T, class = void>
struct is_streamable : std::false_type {};
// Settled when first instantiated for T, so an operator<< has to be declared before T is first
// printed.
template <class T>
struct is_streamable<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

template <class T, class = void>
struct is_container : std::false_type {};
// Arrays are left out because print_value has its own branch for them, where char arrays become
// text.
template <class T>
struct is_container<T, std::void_t<decltype(std::begin(std::declval<const T&>())),
                                   decltype(std::end(std::declval<const T&>()))>>
    : std::bool_constant<!std::is_array_v<T>> {};

template <class T>
struct is_tuple_like : std::false_type {};
// Only std::tuple and std::pair count. A std::array is therefore shown in braces as a container,
// not in parentheses.
template <class... T>
struct is_tuple_like<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

// Includes signed and unsigned char, so std::uint8_t, where it is an alias of unsigned char, is
// shown as a character and not as a number.
template <class T>
constexpr bool is_char_kind = std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                              std::is_same_v<T, unsigned char> ||
#if defined(__cpp_char8_t)
                              std::is_same_v<T, char8_t> ||
#endif
                              std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                              std::is_same_v<T, wchar_t>;

// Declared ahead because the helpers below call it by qualified name, which is looked up where
// they are defined and not again on instantiation.
template <class T>
void print_value(const T& value, std::ostream& out);

// Containers show at most this many elements.
inline constexpr std::size_t kShownElements = 32;

template <class T>
void print_container(const T& value, std::ostream& out) {
    out << '{';
    std::size_t count = 0;
    for (const auto& element : value) {
        // Tested before printing, so exactly 32 elements appear without dots and a 33rd adds them
        // and ends the loop.
        if (count == kShownElements) {
            out << ", ...";
            break;
        }
        // The first element gets a space and later ones a comma: 1 and 2 give "{ 1, 2 }", while an
        // empty container gives "{}".
        out << (count == 0 ? " " : ", ");
        ::caserunner::gtest::print_value(element, out);
        ++count;
    }
    out << (count == 0 ? "}" : " }");
}

// The comma fold guarantees left-to-right output. A pair of 1 and true prints as "(1, true)" and
// an empty tuple as "()".
template <class Tuple, std::size_t... I>
void print_tuple(const Tuple& value, std::ostream& out, std::index_sequence<I...>) {
    out << '(';
    ((out << (I == 0 ? "" : ", "), ::caserunner::gtest::print_value(std::get<I>(value), out)), ...);
    out << ')';
}

// Characters are cast to their unsigned type before being widened, so a signed char of -1 reaches
// print_char as 255 and not as 4294967295.
template <class T>
void print_value(const T& value, std::ostream& out) {
    if constexpr (printing::has_print_to<T>::value) {
        printing::call_print_to(value, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        // Has to precede the integral branch, since bool is an integral type and would otherwise
        // print as 1 or 0.
        out << (value ? "true" : "false");
    } else if constexpr (is_char_kind<T>) {
        ::caserunner::gtest::print_char(out, static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<T>>(value)));
    } else if constexpr (std::is_integral_v<T>) {
        out << value;
    } else if constexpr (std::is_floating_point_v<T>) {
        ::caserunner::gtest::print_floating(out, value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out << "(nullptr)";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<T> &&
                         !std::is_array_v<T>) {
        ::caserunner::gtest::print_text(out, std::string_view(value));
    } else if constexpr (std::is_convertible_v<const T&, std::wstring_view> && !std::is_pointer_v<T> &&
                         !std::is_array_v<T>) {
        ::caserunner::gtest::print_wide_text(out, std::wstring_view(value));
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        // Pointers are kept out of the string_view branch above because a null must not reach its
        // constructor. A non-null pointer has to lead to NUL-terminated text.
        if (value == nullptr) out << "NULL";
        else ::caserunner::gtest::print_text(out, std::string_view(value));
    } else if constexpr (std::is_same_v<T, const wchar_t*> || std::is_same_v<T, wchar_t*>) {
        if (value == nullptr) out << "NULL";
        else ::caserunner::gtest::print_wide_text(out, std::wstring_view(value));
    } else if constexpr (std::is_array_v<T>) {
        using Element = std::remove_cv_t<std::remove_extent_t<T>>;
        // The search stops at the array's extent, so no terminator is required: {'a', 'b', '\0',
        // 'c'} shows as "ab". Arrays of other types, wchar_t included, are listed element by
        // element.
        if constexpr (std::is_same_v<Element, char>) {
            // A character array shows its text up to the first NUL.
            std::size_t n = 0;
            while (n < std::extent_v<T> && value[n] != '\0') ++n;
            ::caserunner::gtest::print_text(out, std::string_view(value, n));
        } else {
            ::caserunner::gtest::print_container(value, out);
        }
    } else if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T>) {
        // A function pointer does not convert to a void pointer by static_cast, hence the
        // reinterpret_cast; for object pointers the const_cast strips volatile first. Member
        // pointers have no plain address, so their bytes are shown, even when null.
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) out << "NULL";
            else if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
                ::caserunner::gtest::print_pointer(out, reinterpret_cast<const void*>(value));
            else ::caserunner::gtest::print_pointer(out, static_cast<const void*>(const_cast<const std::remove_cv_t<std::remove_pointer_t<T>>*>(value)));
        } else {
            ::caserunner::gtest::print_bytes(out, reinterpret_cast<const unsigned char*>(&value), sizeof(value));
        }
    } else if constexpr (is_optional<T>::value) {
        // An optional holding 5 prints as "(5)", and one holding an empty optional as
        // "((nullopt))".
        if (value) {
            out << '(';
            ::caserunner::gtest::print_value(*value, out);
            out << ')';
        } else {
            out << "(nullopt)";
        }
    } else if constexpr (is_variant<T>::value) {
        // std::visit throws on a valueless variant, so that state is handled first.
        if (value.valueless_by_exception()) {
            out << "(valueless)";
        } else {
            std::visit(
                [&out, &value](const auto& held) {
                    // The index tells apart alternatives that print alike: a variant<int, long>
                    // holding a long 7 gives "(index = 1) with value 7".
                    out << "(index = " << value.index() << ") with value ";
                    ::caserunner::gtest::print_value(held, out);
                },
                value);
        }
    } else if constexpr (is_tuple_like<T>::value) {
        ::caserunner::gtest::print_tuple(value, out, std::make_index_sequence<std::tuple_size_v<T>>());
    } else if constexpr (is_container<T>::value) {
        ::caserunner::gtest::print_container(value, out);
    } else if constexpr (is_streamable<T>::value) {
        // Reached after the container test, so a container's own operator<< is not used; a PrintTo
        // is the way to change how it looks.
        out << value;
    } else if constexpr (std::is_enum_v<T> && std::is_convertible_v<T, long long>) {
        // Scoped enums do not convert implicitly, so without a PrintTo or operator<< they end in
        // the byte dump below.
        out << static_cast<std::underlying_type_t<T>>(value);
    } else {
        ::caserunner::gtest::print_bytes(out, reinterpret_cast<const unsigned char*>(std::addressof(value)), sizeof(T));
    }
}

template <class T>
std::string print_to_string(const T& value) {
    // A fresh stream, so no formatting flags set elsewhere affect the text.
    std::ostringstream out;
    ::caserunner::gtest::print_value(value, out);
    return out.str();
}

}  // namespace caserunner::gtest

namespace testing {

template <class T>
std::string PrintToString(const T& value) {
    return ::caserunner::gtest::print_to_string(value);
}

namespace internal {
template <class T>
void UniversalPrint(const T& value, std::ostream* out) {
    ::caserunner::gtest::print_value(value, *out);
}
// Lets a caller name T explicitly instead of having it deduced.
template <class T>
struct UniversalPrinter {
    static void Print(const T& value, std::ostream* out) { ::caserunner::gtest::print_value(value, *out); }
};
}  // namespace internal

}  // namespace testing
