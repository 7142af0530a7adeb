// The process-wide list of cases declared with RUNNER_CASE and friends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

#include "caserunner/core.hpp"
#include "caserunner/declare.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/process_endings.hpp"
#include "runner/output/io.hpp"
#include "runner/output/standard_streams.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {
namespace {

// Linked only while the program starts, before main, on one thread.
constinit const Registration* first_registration = nullptr;

}  // namespace

Registration::Registration(const CaseDescriptor& descriptor) noexcept
    : descriptor_(descriptor), next_(first_registration) {
    first_registration = this;
}

const Registration* Registration::first() noexcept { return first_registration; }

int run_registered_cases(int argc, char** argv) {
    std::vector<CaseDescriptor> table;
    for (const Registration* r = Registration::first(); r != nullptr; r = r->next()) table.push_back(r->descriptor());
    // Registration order is ascending byte order of names, whatever order
    // the linker put the declaring files in; twins in declaration order.
    std::sort(table.begin(), table.end(), [](const CaseDescriptor& a, const CaseDescriptor& b) {
        return std::tie(a.name, a.source_path, a.start_line, a.start_col) <
               std::tie(b.name, b.source_path, b.start_line, b.start_col);
    });
    const auto twin = std::adjacent_find(table.begin(), table.end(), [](const CaseDescriptor& a, const CaseDescriptor& b) {
        return a.name == b.name;
    });
    if (twin != table.end()) {
        (void)report_err().write(support::concat("error: two cases are named ", support::debug_quoted(twin->name),
                                   ": at ", declaration_site(twin[0]), " and at ", declaration_site(twin[1]), "\n"));
        exit_now(kExitFailure);
    }
    const std::vector<std::string_view> args(argv, argv + argc);
    run_case_table(table, args);
    return 0;
}

}  // namespace caserunner
