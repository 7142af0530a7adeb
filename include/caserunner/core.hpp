#pragma once
// The runner's entry: reads the options, then prints help, lists the cases
// or runs them, and ends the process with status 0 or 101.

#include <span>
#include <string_view>

#include "caserunner/case.hpp"

namespace caserunner {

inline constexpr int kExitFailure = 101;

// Returns only when the process is to end with status 0; every other ending
// ends the process here.
void run_case_table(std::span<const CaseDescriptor> table, std::span<const std::string_view> args);

}  // namespace caserunner
