// trivial_cases: the runner over 1,000 cases that do nothing (BENCH_CASES
// gives another count), for whole-program measurements: strace -c of the
// system calls per case, and hyperfine of a run with and without the
// supervising process (bench/supervision.sh).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "caserunner/core.hpp"

namespace {

void nothing() {}

}  // namespace

int main(int argc, char** argv) {
    const char* count_setting = std::getenv("BENCH_CASES");
    const std::size_t count = count_setting != nullptr ? std::strtoul(count_setting, nullptr, 10) : 1000;
    std::vector<std::string> names;
    names.reserve(count);
    std::vector<caserunner::CaseDescriptor> table(count);
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%07zu", i);
        names.emplace_back(name);
        table[i].name = names.back();
        table[i].source_path = "bench/trivial_cases.cpp";
        table[i].start_line = table[i].end_line = 1;
        table[i].kind = caserunner::CaseKind::Unit;
        table[i].entry = caserunner::CaseEntry::of_case(&caserunner::run_case_entry<nothing>);
    }
    const std::vector<std::string_view> args(argv, argv + argc);
    caserunner::run_case_table(table, args);
}
