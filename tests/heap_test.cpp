// What a run holds per case. A long run of passing cases under a console
// format keeps one entry per selected case (its descriptor, numbered), not
// copies of the table, the passing cases' records, or the long-running
// notices of cases that have finished.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "caserunner/core.hpp"
#include "helpers/heap_counter.hpp"
#include "helpers/silenced_stdout.hpp"

namespace {

void passes() {}

TEST(RunHeap, ALongRunHoldsLessThan200BytesPerCase) {
    constexpr std::size_t kCases = 3000;
    std::vector<std::string> names;
    names.reserve(kCases);
    std::vector<caserunner::CaseDescriptor> table(kCases);
    for (std::size_t i = 0; i < kCases; ++i) {
        names.push_back("case_" + std::to_string(1'000'000 + i));
        table[i].name = names.back();
        table[i].kind = caserunner::CaseKind::Unit;
        table[i].entry = caserunner::CaseEntry::of_case(&caserunner::run_case_entry<passes>);
    }
    for (const char* workers : {"1", "2", "4"})
        for (const char* format : {"pretty", "terse"}) {
            const std::vector<std::string_view> args = {"heap_tests", "--test-threads", workers, "--format", format};
            std::size_t held = 0;
            {
                const SilencedStdout silenced;
                const std::size_t before = heap_counter::reset_peak();
                caserunner::run_case_table(table, args);
                held = heap_counter::peak_bytes.load() - before;
            }
            EXPECT_LT(held / kCases, 200u) << workers << " workers, " << format << ": " << held << " bytes";
        }
}

}  // namespace
