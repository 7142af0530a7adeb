// The 1,000-test suite as GoogleTest tests, T000 to T999 (bodies in
// thousand_work.hpp). Built twice from this one source: on GoogleTest and on
// the runner's GoogleTest front-end.
#include <gtest/gtest.h>

#include "thousand_work.hpp"

#define BENCH_GTEST(a, b, c) \
    TEST(Thousand, T##a##b##c) { bench::work(#a #b #c); }

BENCH_THOUSAND(BENCH_GTEST)
