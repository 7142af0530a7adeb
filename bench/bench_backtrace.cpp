// What an abort costs with and without its call stack captured, and what
// naming the frames of a captured stack costs once the debug information has
// been read (the first report of a process also reads it).

#include <benchmark/benchmark.h>

#include <chrono>

#include "caserunner/support/abort.hpp"
#include "caserunner/support/backtrace.hpp"

namespace {

[[gnu::noinline]] void failing_check() { caserunner::support::abort_with("values differ"); }

void BM_abort(benchmark::State& state) {
    caserunner::support::capture_backtraces(state.range(0) != 0);
    for (auto _ : state) {
        try {
            failing_check();
        } catch (const caserunner::support::Abort& abort) {
            benchmark::DoNotOptimize(abort.backtrace().size());
        }
    }
    caserunner::support::capture_backtraces(false);
}
BENCHMARK(BM_abort)->Arg(0)->Arg(1)->ArgName("captured");

caserunner::support::Backtrace captured() {
    caserunner::support::capture_backtraces(true);
    caserunner::support::Backtrace frames;
    try {
        failing_check();
    } catch (const caserunner::support::Abort& abort) {
        frames = abort.backtrace();
    }
    caserunner::support::capture_backtraces(false);
    return frames;
}

void BM_describe_first(benchmark::State& state) {
    // Only the very first description of the process reads the debug
    // information; time it once, by hand.
    const caserunner::support::Backtrace frames = captured();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(caserunner::support::describe_backtrace(frames));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_describe_first)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_describe(benchmark::State& state) {
    const caserunner::support::Backtrace frames = captured();
    for (auto _ : state) benchmark::DoNotOptimize(caserunner::support::describe_backtrace(frames));
}
BENCHMARK(BM_describe)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
