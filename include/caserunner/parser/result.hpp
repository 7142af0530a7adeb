/*
 * Keeps either outcome in one variant whose index tells which is held: 0 for the value, 1 for the
 * error. Both one-argument constructors are implicit, so a parsing function can return either
 * directly. Callers test has_value() or the bool conversion first, because an accessor for the
 * other alternative throws std::bad_variant_access.
 */
#pragma once
// Result<T>: a value, or the ParseError that prevented it.

#include <utility>
#include <variant>

#include "caserunner/parser/error.hpp"

namespace caserunner::parser {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ParseError error) : state_(std::in_place_index<1>, std::move(error)) {}
    // Builds the value in place.
    template <class... Args>
    explicit Result(std::in_place_t, Args&&... args) : state_(std::in_place_index<0>, std::forward<Args>(args)...) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // Moving the value out leaves the index at 0, so has_value() stays true afterwards.
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    ParseError& error() & { return std::get<1>(state_); }
    const ParseError& error() const& { return std::get<1>(state_); }
    ParseError&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, ParseError> state_;
};

}  // namespace caserunner::parser
