#pragma once
// How an assertion's outcome reaches its test: the failure texts of each
// family and the helper the assertion macros hand them to.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "gtest/gtest-assertion-result.h"
#include "gtest/gtest-message.h"
#include "gtest/gtest-test-part.h"
#include "gtest/gtest-printers.h"

namespace caserunner::gtest {

enum class Severity : unsigned char { Success, NonFatal, Fatal, Skip };

constexpr Severity severity_of(::testing::TestPartResult::Type type) {
    return type == ::testing::TestPartResult::kFatalFailure      ? Severity::Fatal
           : type == ::testing::TestPartResult::kNonFatalFailure ? Severity::NonFatal
           : type == ::testing::TestPartResult::kSkip            ? Severity::Skip
                                                                 : Severity::Success;
}

// Records an outcome for the test the calling thread works for (a thread
// the test started included), and shows its text in the test's output.
void record(Severity severity, const char* file, int line, std::string_view text);

// The right-hand side of an assertion macro: the user's `<< message` lands in
// the Message this is assigned, which happens only when the check failed.
class Reporter {
public:
    // The text is kept as a view and the file as a bare pointer, so both must stay alive until the
    // message has been assigned.
    Reporter(Severity severity, const char* file, int line, std::string_view text)
        : severity_(severity), file_(file), line_(line), text_(text) {}
    // Assignment binds more loosely than <<, so every streamed part is in the Message before this
    // runs. Returning void lets the whole expression follow `return` in a function that returns
    // void.
    void operator=(const ::testing::Message& message) const;

private:
    Severity severity_;
    const char* file_;
    int line_;
    std::string_view text_;
};

// --- failure texts ------------------------------------------------------------------
std::string equality_failure(const char* left_text, const char* right_text, const std::string& left,
                             const std::string& right, bool ignoring_case);
std::string comparison_failure(const char* left_text, const char* right_text, const char* op,
                               const std::string& left, const std::string& right);
// Takes the whole AssertionResult and not a bool, so a message carried by the result is available
// to the text.
std::string boolean_failure(const ::testing::AssertionResult& result, const char* text, const char* actual,
                            const char* expected);
std::string near_failure(const char* a_text, const char* b_text, const char* error_text, double a, double b,
                         double error);
// "pred(a, b) evaluates to false, where\na evaluates to 1\n..."
std::string predicate_failure(const char* predicate_text, std::initializer_list<const char*> texts,
                              std::initializer_list<std::string> values);

template <class T>
std::string shown(const T& value) {
    return print_to_string(value);
}

// --- equality and ordering -------------------------------------------------------------
template <class A, class B, std::enable_if_t<!(std::is_integral_v<A> && std::is_pointer_v<B>), int> = 0>
::testing::AssertionResult compare_eq(const char* a_text, const char* b_text, const A& a, const B& b) {
    if (a == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << equality_failure(a_text, b_text, ::caserunner::gtest::shown(a), ::caserunner::gtest::shown(b), false);
}
// EQ(NULL, pointer): NULL is an integer, which may only stand for a null pointer.
template <class B>
::testing::AssertionResult compare_eq(const char* a_text, const char* b_text, std::nullptr_t, B* b) {
    if (b == nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << equality_failure(a_text, b_text, "NULL", ::caserunner::gtest::shown(b), false);
}

#define CASERUNNER_GTEST_DEFINE_COMPARISON_(name, op)                                                      \
    template <class A, class B>                                                                             \
    ::testing::AssertionResult name(const char* a_text, const char* b_text, const A& a, const B& b) {       \
        if (a op b) return ::testing::AssertionSuccess();                                                   \
        return ::testing::AssertionFailure() << comparison_failure(a_text, b_text, #op, ::caserunner::gtest::shown(a), ::caserunner::gtest::shown(b)); \
    }
CASERUNNER_GTEST_DEFINE_COMPARISON_(compare_ne, !=)
CASERUNNER_GTEST_DEFINE_COMPARISON_(compare_lt, <)
CASERUNNER_GTEST_DEFINE_COMPARISON_(compare_le, <=)
CASERUNNER_GTEST_DEFINE_COMPARISON_(compare_gt, >)
CASERUNNER_GTEST_DEFINE_COMPARISON_(compare_ge, >=)
#undef CASERUNNER_GTEST_DEFINE_COMPARISON_

// --- C strings ---------------------------------------------------------------------------
::testing::AssertionResult compare_c_strings(const char* a_text, const char* b_text, const char* a, const char* b,
                                             bool want_equal, bool ignoring_case);
::testing::AssertionResult compare_c_strings(const char* a_text, const char* b_text, const wchar_t* a,
                                             const wchar_t* b, bool want_equal, bool ignoring_case);

// --- floating point --------------------------------------------------------------------
// Equal within four units in the last place, as the FLOAT_EQ family wants.
bool almost_equal(float a, float b);
bool almost_equal(double a, double b);

// With two digits more than the type holds exactly, so that values that
// differ in their last places show apart.
std::string precise_text(float value);
std::string precise_text(double value);

template <class T>
::testing::AssertionResult compare_floating(const char* a_text, const char* b_text, T a, T b) {
    if (::caserunner::gtest::almost_equal(a, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << equality_failure(a_text, b_text, ::caserunner::gtest::precise_text(a),
                                                             ::caserunner::gtest::precise_text(b), false);
}

inline ::testing::AssertionResult compare_near(const char* a_text, const char* b_text, const char* error_text,
                                               double a, double b, double error) {
    const double difference = std::fabs(a - b);
    // The bound is inclusive: 1.0 and 1.5 with an error of 0.5 pass. A NaN difference compares
    // false and so fails, as does any negative error.
    if (difference <= error) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << near_failure(a_text, b_text, error_text, a, b, error);
}

// --- exceptions ------------------------------------------------------------------------
#if defined(__cpp_exceptions)
std::string describe_current_exception();

// E can't be deduced and has to be named by the caller. An exception of either kind stops here and
// does not reach the caller.
template <class E, class Statement>
std::string throw_failure(Statement&& statement, const char* statement_text, const char* type_text) {
    std::string actual;
    try {
        statement();
        // Reached only when the statement returned normally.
        actual = "it throws nothing.";
    } catch (const E&) {
        // Also taken for classes publicly derived from E, since the handler catches by reference.
        return {};
    } catch (...) {
        actual = "it throws a different type.";
    }
    return std::string("Expected: ") + statement_text + " throws an exception of type " + type_text +
           ".\n  Actual: " + actual;
}

template <class Statement>
std::string any_throw_failure(Statement&& statement, const char* statement_text) {
    try {
        statement();
    } catch (...) {
        // Any thrown type counts, including ones unrelated to std::exception.
        return {};
    }
    return std::string("Expected: ") + statement_text + " throws an exception.\n  Actual: it doesn't.";
}

template <class Statement>
std::string no_throw_failure(Statement&& statement, const char* statement_text) {
    try {
        statement();
    } catch (...) {
        // The exception is current only inside this handler, so it must be described here. The
        // description is joined directly to "it throws", so any space between them has to come
        // from that function.
        return std::string("Expected: ") + statement_text + " doesn't throw an exception.\n  Actual: it throws" +
               describe_current_exception() + ".";
    }
    return {};
}
#endif

// --- predicates ------------------------------------------------------------------------
template <class Predicate, class... Values>
::testing::AssertionResult check_predicate(const char* predicate_text, std::initializer_list<const char*> texts,
                                           Predicate&& predicate, const Values&... values) {
    // The predicate runs once and sees the values as const lvalues, so it must accept those.
    if (predicate(values...)) return ::testing::AssertionSuccess();
    // The braces expand the values in argument order, so each one lines up with its entry in
    // texts.
    return ::testing::AssertionFailure() << predicate_failure(predicate_text, texts, {::caserunner::gtest::shown(values)...});
}

}  // namespace caserunner::gtest
