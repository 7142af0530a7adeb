// The runner at scale: N trivial passing cases through run_case_table with
// the reports going to /dev/null, at one and two worker threads, next to the
// floor of N plain threads created and joined with the same stack size.
// Counters: microseconds per case for both, their ratio, and the peak heap
// the run holds per case beyond the case table itself (every operator new of
// the process is counted).

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "caserunner/core.hpp"
#include "helpers/heap_counter.hpp"
#include "helpers/silenced_stdout.hpp"

namespace {

void trivial_case() {}

std::vector<caserunner::CaseDescriptor> make_table(std::size_t n, std::vector<std::string>& names) {
    names.clear();
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "case_%07zu", i);
        names.emplace_back(name);
    }
    std::vector<caserunner::CaseDescriptor> table(n);
    for (std::size_t i = 0; i < n; ++i) {
        table[i].name = names[i];
        table[i].source_path = "bench/bench_scale.cpp";
        table[i].start_line = table[i].end_line = 1;
        table[i].kind = caserunner::CaseKind::Unit;
        table[i].entry = caserunner::CaseEntry::of_case(&caserunner::run_case_entry<trivial_case>);
    }
    return table;
}

void* plain_thread(void*) { return nullptr; }

// The floor: n threads with the runner's stack size, at most `workers` at a
// time, each joined in turn.
void plain_threads(std::size_t n, std::size_t workers) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    std::deque<pthread_t> running;
    for (std::size_t i = 0; i < n; ++i) {
        if (running.size() == workers) {
            pthread_join(running.front(), nullptr);
            running.pop_front();
        }
        pthread_t handle;
        if (pthread_create(&handle, &attributes, plain_thread, nullptr) != 0) std::abort();
        running.push_back(handle);
    }
    for (pthread_t handle : running) pthread_join(handle, nullptr);
    pthread_attr_destroy(&attributes);
}

template <class Work>
double seconds_of(const Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs the floor and then the runner over the same number of
// cases, so a shared machine's slow spells weigh on both; `vs_floor` is the
// runner's time over the floor's. The benchmark's time is the runner's.
void BM_runner(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto worker_count = static_cast<std::size_t>(state.range(1));
    const std::string workers = std::to_string(worker_count);
    const std::string_view format = state.range(2) == 0 ? "pretty" : state.range(2) == 1 ? "terse" : "junit";
    std::vector<std::string> names;
    const std::vector<caserunner::CaseDescriptor> table = make_table(n, names);
    std::vector<std::string_view> args = {"bench_scale", "--test-threads", workers, "--format", format,
                                          "-Z", "unstable-options"};
    // 1: cases in a worker process (the default); 0: in this one.
    if (state.range(3) == 0) args.push_back("--force-run-in-process");
    std::size_t held = 0;
    double floor_seconds = 0, runner_seconds = 0;
    for (auto _ : state) {
        floor_seconds += seconds_of([&] { plain_threads(n, worker_count); });
        const SilencedStdout silenced;
        const std::size_t before = heap_counter::reset_peak();
        const double seconds = seconds_of([&] { caserunner::run_case_table(table, args); });
        held = std::max(held, heap_counter::peak_bytes.load() - before);
        runner_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double cases = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["us_per_case"] = runner_seconds * 1e6 / cases;
    state.counters["floor_us_per_case"] = floor_seconds * 1e6 / cases;
    state.counters["vs_floor"] = runner_seconds / floor_seconds;
    state.counters["heap_bytes_per_case"] = static_cast<double>(held) / static_cast<double>(n);
}

// format: 0 pretty, 1 terse, 2 junit; supervised: 1 in a worker process, 0 in
// this one.
BENCHMARK(BM_runner)->Apply([](benchmark::internal::Benchmark* b) {
    for (long n : {1'000L, 10'000L, 100'000L})
        for (long w : {1L, 2L})
            for (long format : {0L, 1L, 2L})
                for (long supervised : {1L, 0L}) b->Args({n, w, format, supervised});
    b->ArgNames({"cases", "workers", "format", "supervised"});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
});

}  // namespace

int main(int argc, char** argv) {
    // The JUnit format sits behind the development gate.
    setenv("RUNNER_BOOTSTRAP", "1", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
