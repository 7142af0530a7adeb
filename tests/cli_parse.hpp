#pragma once
// The 33 parse cases of the trelk grammar, registered in ascending byte order
// of their names.

#include <array>

#include "caserunner/case.hpp"

inline constexpr std::size_t kCaseCount = 33;
extern const std::array<caserunner::CaseDescriptor, kCaseCount> case_table;
