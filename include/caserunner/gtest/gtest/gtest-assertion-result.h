/*
 * Pairs a pass or fail flag with an optional text giving the reason, so that a predicate can
 * return both at once. AssertionSuccess and AssertionFailure start a result, and each << formats
 * its operand through a temporary Message and appends the text. The string is allocated on the
 * first <<, so a result without a reason needs no heap memory.
 */
#pragma once
// testing::AssertionResult: a verdict that carries its reason, for
// predicates that explain themselves.

#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "gtest/gtest-message.h"

namespace testing {

class AssertionResult {
public:
    AssertionResult(const AssertionResult& other)
        : success_(other.success_), message_(other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr) {}
    // The argument is taken by value, so any copying is over before this object changes; the swap
    // cannot throw, and self-assignment needs no test.
    AssertionResult& operator=(AssertionResult other) noexcept {
        success_ = other.success_;
        message_.swap(other.message_);
        return *this;
    }
    AssertionResult(AssertionResult&&) noexcept = default;

    // From anything that converts to bool, explicitly or not; not from
    // another AssertionResult's kin, which copy instead.
    template <class T, std::enable_if_t<!std::is_convertible_v<T, AssertionResult>, int> = 0>
    explicit AssertionResult(const T& success) : success_(static_cast<bool>(success)) {}
    explicit AssertionResult(bool success) : success_(success) {}

    explicit operator bool() const { return success_; }
    // Keeps the reason as it is: negating a failure that says "3 is odd" gives a success with the
    // same text.
    AssertionResult operator!() const {
        AssertionResult negated(!success_);
        if (message_) negated << *message_;
        return negated;
    }

    // The reason given with <<; empty when none was.
    const char* message() const { return message_ ? message_->c_str() : ""; }
    const char* failure_message() const { return message(); }

    template <class T>
    AssertionResult& operator<<(const T& value) {
        append((Message() << value).GetString());
        return *this;
    }
    // std::endl is a function template, from which the overload above cannot deduce T; this
    // signature selects the instance.
    AssertionResult& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        append((Message() << manipulator).GetString());
        return *this;
    }

private:
    void append(const std::string& text) {
        if (!message_) message_ = std::make_unique<std::string>();
        *message_ += text;
    }

    bool success_ = false;
    std::unique_ptr<std::string> message_;
};

inline AssertionResult AssertionSuccess() { return AssertionResult(true); }
inline AssertionResult AssertionFailure() { return AssertionResult(false); }
inline AssertionResult AssertionFailure(const Message& message) { return AssertionFailure() << message; }

}  // namespace testing
