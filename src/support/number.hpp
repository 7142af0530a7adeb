#pragma once
// Reading unsigned decimal numbers: an optional leading '+', then digits only.
// No blanks, no '-', no other base, no fraction; leading zeros are fine.

#include <cstdint>
#include <limits>
#include <string_view>

namespace caserunner::support {

enum class NumberError : std::uint8_t { None, Empty, InvalidDigit, TooLarge };

struct DecimalNumber {
    std::uint64_t value = 0;
    NumberError error = NumberError::None;
    explicit operator bool() const noexcept { return error == NumberError::None; }
};

// Digits are read left to right; the first problem met is the one reported.
constexpr DecimalNumber read_decimal(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return {0, NumberError::Empty};
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return {0, NumberError::InvalidDigit};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return {0, NumberError::TooLarge};
        value = value * 10 + digit;
    }
    return {value, NumberError::None};
}

}  // namespace caserunner::support
