#pragma once
// Durations as seconds in the shortest decimal form that reads back as the
// same double, never with an exponent, without a fraction when whole:
// 2, 0.5, 0.0004571.

#include <string>

#include "runner/execution/outcome.hpp"

namespace caserunner {

std::string shortest_seconds(double seconds);
std::string shortest_seconds(Duration duration);

}  // namespace caserunner
