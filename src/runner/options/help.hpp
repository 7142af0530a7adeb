#pragma once
// The runner's help text, laid out from the option table.

#include <string>
#include <string_view>

namespace caserunner {

// The whole help text for the given program name, ending in a line break.
std::string runner_help_text(std::string_view program_name);

}  // namespace caserunner
