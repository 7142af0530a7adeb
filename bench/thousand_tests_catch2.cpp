// The 1,000-test suite on Catch2 (built where Catch2 is installed: v2's
// single header or v3), with the same names and bodies as
// thousand_tests.cpp.
#ifdef BENCH_CATCH2_V3
#include <catch2/catch_test_macros.hpp>
#else
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
#endif

#include "thousand_work.hpp"

#define BENCH_CATCH2(a, b, c) \
    TEST_CASE("Thousand.T" #a #b #c) { bench::work(#a #b #c); }

BENCH_THOUSAND(BENCH_CATCH2)
