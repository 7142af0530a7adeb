// The bodies of the 1,000-test suite, shared by every framework it is built
// on: test N busies itself for BENCH_WORK_US microseconds of CPU (0: none),
// the last one for BENCH_LAST_US when that is set (one long test among many
// short ones). BENCH_THOUSAND(DEFINE) expands DEFINE(a, b, c) for each of the
// digits 000 to 999.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace bench {

inline long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atol(value) : 0;
}

inline void busy(long microseconds) {
    if (microseconds <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    volatile unsigned spins = 0;
    while (std::chrono::steady_clock::now() < until) spins = spins + 1;
}

inline void work(std::string_view digits) {
    static const long each = setting("BENCH_WORK_US");
    static const long last = setting("BENCH_LAST_US");
    busy(digits == "999" && last > 0 ? last : each);
}

}  // namespace bench

#define BENCH_TENS(DEFINE, a, b)                                                                        \
    DEFINE(a, b, 0) DEFINE(a, b, 1) DEFINE(a, b, 2) DEFINE(a, b, 3) DEFINE(a, b, 4) DEFINE(a, b, 5) \
    DEFINE(a, b, 6) DEFINE(a, b, 7) DEFINE(a, b, 8) DEFINE(a, b, 9)
#define BENCH_HUNDREDS(DEFINE, a)                                                                     \
    BENCH_TENS(DEFINE, a, 0) BENCH_TENS(DEFINE, a, 1) BENCH_TENS(DEFINE, a, 2) BENCH_TENS(DEFINE, a, 3) \
    BENCH_TENS(DEFINE, a, 4) BENCH_TENS(DEFINE, a, 5) BENCH_TENS(DEFINE, a, 6) BENCH_TENS(DEFINE, a, 7) \
    BENCH_TENS(DEFINE, a, 8) BENCH_TENS(DEFINE, a, 9)
#define BENCH_THOUSAND(DEFINE)                                                                      \
    BENCH_HUNDREDS(DEFINE, 0) BENCH_HUNDREDS(DEFINE, 1) BENCH_HUNDREDS(DEFINE, 2)                   \
    BENCH_HUNDREDS(DEFINE, 3) BENCH_HUNDREDS(DEFINE, 4) BENCH_HUNDREDS(DEFINE, 5)                   \
    BENCH_HUNDREDS(DEFINE, 6) BENCH_HUNDREDS(DEFINE, 7) BENCH_HUNDREDS(DEFINE, 8)                   \
    BENCH_HUNDREDS(DEFINE, 9)
