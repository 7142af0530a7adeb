// 8,000 value-parameterised instances (two TEST_P over 4,000 values), for
// the cost of registering, listing and starting one filtered test, on
// GoogleTest and on the runner's front-end (bench/registration.py).
#include <gtest/gtest.h>

namespace {
class Instances : public ::testing::TestWithParam<int> {};
TEST_P(Instances, First) { EXPECT_GE(GetParam(), 0); }
TEST_P(Instances, Second) { EXPECT_GE(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(Range, Instances, ::testing::Range(0, 4000));
}  // namespace
