// 1,000 GoogleTest tests, T000 to T999, each busy for BENCH_WORK_US
// microseconds of CPU (0: none), the last one for BENCH_LAST_US when that is
// set (one long case among many short ones). Built twice from this one
// source: on GoogleTest and on the runner's GoogleTest front-end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace {

long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atol(value) : 0;
}

void busy(long microseconds) {
    if (microseconds <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    volatile unsigned spins = 0;
    while (std::chrono::steady_clock::now() < until) spins = spins + 1;
}

void work(std::string_view name) {
    static const long each = setting("BENCH_WORK_US");
    static const long last = setting("BENCH_LAST_US");
    busy(name == "999" && last > 0 ? last : each);
}

}  // namespace

#define BENCH_TEST(a, b, c) \
    TEST(Thousand, T##a##b##c) { work(#a #b #c); }
#define BENCH_TENS(a, b)                                                                                   \
    BENCH_TEST(a, b, 0) BENCH_TEST(a, b, 1) BENCH_TEST(a, b, 2) BENCH_TEST(a, b, 3) BENCH_TEST(a, b, 4) \
    BENCH_TEST(a, b, 5) BENCH_TEST(a, b, 6) BENCH_TEST(a, b, 7) BENCH_TEST(a, b, 8) BENCH_TEST(a, b, 9)
#define BENCH_HUNDREDS(a)                                                                                     \
    BENCH_TENS(a, 0) BENCH_TENS(a, 1) BENCH_TENS(a, 2) BENCH_TENS(a, 3) BENCH_TENS(a, 4) BENCH_TENS(a, 5) \
    BENCH_TENS(a, 6) BENCH_TENS(a, 7) BENCH_TENS(a, 8) BENCH_TENS(a, 9)

BENCH_HUNDREDS(0)
BENCH_HUNDREDS(1)
BENCH_HUNDREDS(2)
BENCH_HUNDREDS(3)
BENCH_HUNDREDS(4)
BENCH_HUNDREDS(5)
BENCH_HUNDREDS(6)
BENCH_HUNDREDS(7)
BENCH_HUNDREDS(8)
BENCH_HUNDREDS(9)
