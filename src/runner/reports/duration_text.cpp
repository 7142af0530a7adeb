#include "runner/reports/duration_text.hpp"

#include <charconv>

namespace caserunner {

std::string shortest_seconds(double seconds) {
    // Fixed notation without a precision is the shortest form that reads back exactly.
    char text[400];
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), seconds, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(text, end);
}

std::string shortest_seconds(Duration duration) {
    const auto count = duration.count();
    const double seconds =
        static_cast<double>(count / 1'000'000'000) + static_cast<double>(count % 1'000'000'000) / 1e9;
    return shortest_seconds(seconds);
}

}  // namespace caserunner
