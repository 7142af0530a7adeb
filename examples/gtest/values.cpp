// Value-parameterised and typed tests, in a file of their own.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Each instantiation below runs both TEST_P bodies for each of its values: Small alone gives 3 x 2
// = 6 tests.
class Parity : public testing::TestWithParam<int> {};

TEST_P(Parity, TwiceIsEven) { EXPECT_EQ(GetParam() * 2 % 2, 0); }
TEST_P(Parity, SquareKeepsParity) { EXPECT_EQ(GetParam() * GetParam() % 2, GetParam() % 2); }

INSTANTIATE_TEST_SUITE_P(Small, Parity, testing::Values(1, 2, 3));
// The end is exclusive and the step is 5, so the values are 10 and 15.
INSTANTIATE_TEST_SUITE_P(Ranged, Parity, testing::Range(10, 16, 5));
const std::vector<int> kListed = {7, 8};
// The generator names the tests by value, n7 and n8, instead of by index; names must be unique
// within an instantiation.
INSTANTIATE_TEST_SUITE_P(Listed, Parity, testing::ValuesIn(kListed),
                         [](const testing::TestParamInfo<int>& info) { return "n" + std::to_string(info.param); });

class Words : public testing::TestWithParam<std::string> {};
TEST_P(Words, AreNotEmpty) { EXPECT_FALSE(GetParam().empty()); }
// The parameter itself becomes the test name, so a value added here must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, Words, testing::Values("alpha", "beta"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Printed, Parity, testing::Values(4), testing::PrintToStringParamName());

class Grid : public testing::TestWithParam<std::tuple<int, bool>> {};
TEST_P(Grid, CoversEveryPair) {
    const auto [number, flag] = GetParam();
    EXPECT_GE(number, 0);
    EXPECT_TRUE(flag || !flag);
}
// Combine forms the Cartesian product: 2 numbers x 2 flags = 4 tuples.
INSTANTIATE_TEST_SUITE_P(All, Grid, testing::Combine(testing::Values(0, 1), testing::Bool()));

template <class T>
class Container : public testing::Test {
protected:
    std::vector<T> values_;
};
using ElementTypes = testing::Types<int, double, std::string>;
TYPED_TEST_SUITE(Container, ElementTypes);

// The fixture is a dependent base class here, so its members need this-> to be found.
TYPED_TEST(Container, StartsEmpty) { EXPECT_TRUE(this->values_.empty()); }
TYPED_TEST(Container, GrowsByOne) {
    this->values_.push_back(TypeParam());
    EXPECT_EQ(this->values_.size(), 1u);
}

template <class T>
class Number : public testing::Test {};
TYPED_TEST_SUITE_P(Number);
TYPED_TEST_P(Number, ZeroIsDefault) { EXPECT_EQ(TypeParam(), TypeParam(0)); }
TYPED_TEST_P(Number, AddsUp) { EXPECT_EQ(TypeParam(1) + TypeParam(2), TypeParam(3)); }
// Each TYPED_TEST_P of the suite must be listed here, after its definition and before the suite is
// instantiated with types.
REGISTER_TYPED_TEST_SUITE_P(Number, ZeroIsDefault, AddsUp);
using NumberTypes = testing::Types<short, long long>;
INSTANTIATE_TYPED_TEST_SUITE_P(Integers, Number, NumberTypes);

}  // namespace
