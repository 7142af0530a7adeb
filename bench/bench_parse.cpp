// Parse cost of the trelk grammar: the 33 argument vectors of the parse
// cases, each handed once per iteration to Cli::parse_command_line, which
// builds the grammar and extracts the record as it always does.
//
//   build/bench_parse --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// The time per parse is the reported time divided by 33.

#include <benchmark/benchmark.h>

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "trelk/records.hpp"

namespace {

using Words = std::vector<std::string_view>;

const std::array<Words, 33> kVectors = {{
    {"trelk", "ask", "target", "from"},
    {"trelk", "cleanup-session"},
    {"trelk", "cleanup-session", "sess123"},
    {"trelk", "deliver", "target", "from"},
    {"trelk", "gsd-setup"},
    {"trelk", "list"},
    {"trelk", "live", "amend-signoff", "pelwyn", "extra", "work", "done"},
    {"trelk", "live", "clear-psyche", "selfid"},
    {"trelk", "live", "commune", "selfid", "hello", "world"},
    {"trelk", "live", "context-save", "selfid", "summary", "text"},
    {"trelk", "live", "list"},
    {"trelk", "live", "list-psyches"},
    {"trelk", "live", "psyche-download", "selfid"},
    {"trelk", "live", "pulse-wait", "120"},
    {"trelk", "live", "revive", "myid"},
    {"trelk", "live", "revive", "myid", "--period", "300"},
    {"trelk", "live", "start", "waffle"},
    {"trelk", "live", "start", "waffle", "--period", "600"},
    {"trelk", "live", "stop", "myid"},
    {"trelk", "live", "stop", "--all"},
    {"trelk", "poll", "myid", "listen", "--setup", "--live", "--psyche", "--pulse-interval", "300"},
    {"trelk", "poll", "myid"},
    {"trelk", "reboot", "myid"},
    {"trelk", "reply", "sender", "myid"},
    {"trelk", "send", "target", "from"},
    {"trelk", "session-resume"},
    {"trelk", "setup", "testid"},
    {"trelk", "setup", "testid", "wait"},
    {"trelk", "stash", "myid"},
    {"trelk", "stash", "myid", "has_psyche"},
    {"trelk", "stop", "--all"},
    {"trelk", "stop", "myid"},
    {"trelk", "foobar"},
}};

void BM_parse_all33(benchmark::State& state) {
    for (auto _ : state) {
        for (const Words& words : kVectors) {
            auto result = trelk::Cli::parse_command_line(std::span<const std::string_view>(words));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kVectors.size()));
}
BENCHMARK(BM_parse_all33);

// The same without the one rejected vector, whose error text costs the most.
void BM_parse_32_accepted(benchmark::State& state) {
    for (auto _ : state) {
        for (std::size_t i = 0; i + 1 < kVectors.size(); ++i) {
            auto result = trelk::Cli::parse_command_line(std::span<const std::string_view>(kVectors[i]));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kVectors.size() - 1));
}
BENCHMARK(BM_parse_32_accepted);

// The one rejected vector alone: the error with its usage and suggestion.
void BM_parse_rejected(benchmark::State& state) {
    for (auto _ : state) {
        auto result = trelk::Cli::parse_command_line(std::span<const std::string_view>(kVectors.back()));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_parse_rejected);

}  // namespace

BENCHMARK_MAIN();
