/*
 * Links test patterns to the values they run with, without either side knowing the other's types.
 * TEST_P hands a factory to add_pattern while static objects are initialised, and
 * INSTANTIATE_TEST_SUITE_P defers a closure that does the rest later. That closure asks the
 * generator for a vector of the fixture's ParamType and packs each value into an untyped Instance
 * for add_instances. Values and Combine stay unconverted until that type is known, whereas
 * ValuesIn, Range and Bool fix their element type at once. GetParam casts the untyped pointer
 * back, so both ends must agree on the fixture's ParamType.
 */
#pragma once
// Value-parameterised tests: TEST_P patterns, instantiated with
// INSTANTIATE_TEST_SUITE_P over Values, ValuesIn, Range, Bool or Combine,
// each instance named Prefix/Suite.Name/Suffix.

// Part of gtest.h, which declares what this part builds on.
#include "gtest/gtest.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest-printers.h"
#include "gtest/internal/registry.h"

namespace testing {

template <class T>
class WithParamInterface {
public:
    using ParamType = T;
    virtual ~WithParamInterface() = default;
    // The parameter of the test the calling thread works for.
    static const ParamType& GetParam() {
        // The pointer carries no type and is dereferenced as it comes, so a parameter must be
        // current on this thread and must have been stored as exactly ParamType, which instantiate
        // does by taking Param from the fixture.
        return *static_cast<const ParamType*>(::caserunner::gtest::current_parameter());
    }
};

// A fixture that already derives from Test by another route can add WithParamInterface alone;
// instantiate needs only its ParamType.
template <class T>
class TestWithParam : public Test, public WithParamInterface<T> {};

// What a name generator is given: a copy of the value and its zero-based position in the generated
// list.
template <class T>
struct TestParamInfo {
    TestParamInfo(const T& a_param, std::size_t an_index) : param(a_param), index(an_index) {}
    T param;
    std::size_t index;
};

struct PrintToStringParamName {
    template <class T>
    std::string operator()(const TestParamInfo<T>& info) const {
        // The same text as Instance::shown, so a type's own PrintTo shapes the test name too.
        return PrintToString(info.param);
    }
};

// The values of a parameter, worked out once.
template <class T>
class ParamGenerator {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::const_iterator;
    // Copies of a generator share one immutable vector, so copying is cheap and iterators stay
    // valid while any copy lives.
    explicit ParamGenerator(std::vector<T> values) : values_(std::make_shared<const std::vector<T>>(std::move(values))) {}
    iterator begin() const { return values_->begin(); }
    iterator end() const { return values_->end(); }

private:
    std::shared_ptr<const std::vector<T>> values_;
};

}  // namespace testing

namespace caserunner::gtest {

// Values(...) before the parameter's type is known.
template <class... V>
class ValueList {
public:
    explicit ValueList(V... values) : values_(std::move(values)...) {}
    template <class T>
    operator ::testing::ParamGenerator<T>() const {
        return ::testing::ParamGenerator<T>(converted<T>());
    }
    template <class T>
    std::vector<T> converted() const {
        // static_cast also allows explicit and narrowing conversions: Values(1, 2.5) gives {1.0,
        // 2.5} for double but {1, 2} for int. The tuple is only read, so one list can be converted
        // repeatedly and to different types.
        return std::apply([](const auto&... value) { return std::vector<T>{static_cast<T>(value)...}; }, values_);
    }

private:
    std::tuple<V...> values_;
};

template <class... G>
class CombinedValues;

// The values of any generator, as T.
template <class T, class G, class = void>
struct converts_itself : std::false_type {};
// True for ValueList and CombinedValues, false for ParamGenerator. Only the declaration of
// converted is examined, so a value that cannot be cast to T is a compile error inside converted,
// not a fall back to iteration.
template <class T, class G>
struct converts_itself<T, G, std::void_t<decltype(std::declval<const G&>().template converted<T>())>>
    : std::true_type {};

template <class T, class G>
std::vector<T> values_as(const G& generator) {
    if constexpr (converts_itself<T, G>::value) {
        return generator.template converted<T>();
    } else {
        std::vector<T> out;
        // A typed generator may differ from the parameter type: Range(0, 3) for a double parameter
        // yields 0.0, 1.0 and 2.0.
        for (const auto& value : generator) out.push_back(static_cast<T>(value));
        return out;
    }
}

template <class... G>
class CombinedValues {
public:
    explicit CombinedValues(G... generators) : generators_(std::move(generators)...) {}
    template <class Tuple>
    operator ::testing::ParamGenerator<Tuple>() const {
        return ::testing::ParamGenerator<Tuple>(converted<Tuple>());
    }
    // Tuple supplies the target type of each generator by position, so it needs an element for
    // each of them. A std::pair works for two, and a nested Combine is converted through values_as
    // like any other generator.
    template <class Tuple>
    std::vector<Tuple> converted() const {
        return product<Tuple>(std::make_index_sequence<sizeof...(G)>());
    }

private:
    template <class Tuple, std::size_t... I>
    std::vector<Tuple> product(std::index_sequence<I...>) const {
        const auto lists = std::make_tuple(::caserunner::gtest::values_as<std::tuple_element_t<I, Tuple>>(std::get<I>(generators_))...);
        std::vector<Tuple> out;
        // The loop emits a tuple before it tests any index, so an empty list has to leave here or
        // element 0 would be read from it.
        if (((std::get<I>(lists).empty()) || ...)) return out;
        std::size_t index[sizeof...(I)] = {};
        while (true) {
            out.emplace_back(std::get<I>(lists)[index[I]]...);
            // The last generator varies fastest.
            std::size_t k = sizeof...(I);
            const std::size_t sizes[] = {std::get<I>(lists).size()...};
            while (k > 0) {
                --k;
                // Counts like an odometer. With sizes {2, 2} the indexes run (0,0), (0,1), then
                // the last wraps to 0 and carries, giving (1,0), (1,1). When the first index wraps
                // as well, all combinations are out.
                if (++index[k] < sizes[k]) break;
                index[k] = 0;
                if (k == 0) return out;
            }
        }
    }

    std::tuple<G...> generators_;
};

void add_pattern(const char* suite, const char* name, const char* file, int line, SuiteHooks hooks, Factory make);

struct Instance {
    std::string name;                     // the suffix after "Name/"
    std::string shown;                    // the parameter as printed
    // Made from a shared_ptr to the real type, so the right destructor runs although the type is
    // erased here.
    std::shared_ptr<const void> parameter;
};
void add_instances(const char* prefix, const char* suite, const char* file, int line, std::vector<Instance> instances);

template <class Fixture, class G, class... NameGenerator>
bool instantiate(const char* prefix, const char* suite, const char* file, int line, const G& generator,
                 NameGenerator... name_generator) {
    static_assert(sizeof...(NameGenerator) <= 1, "INSTANTIATE_TEST_SUITE_P takes at most one name generator");
    using Param = typename Fixture::ParamType;
    // Captures copies, because the closure runs after this call has returned. The strings are
    // captured as bare pointers and must stay valid; the macro passes literals. The closure is not
    // mutable, so a name generator needs a const call operator.
    defer_instantiation(suite, [=] {
        const std::vector<Param> values = ::caserunner::gtest::values_as<Param>(generator);
        std::vector<Instance> instances;
        instances.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            Instance instance;
            if constexpr (sizeof...(NameGenerator) == 1) {
                // The pack holds exactly one generator here, so the fold is a single call. Without
                // a generator the index is the name, so the third value is called "2".
                instance.name = (name_generator(::testing::TestParamInfo<Param>(values[i], i)), ...);
            } else {
                instance.name = std::to_string(i);
            }
            instance.shown = ::testing::PrintToString(values[i]);
            // Each instance owns its own copy, since values is destroyed when the closure ends.
            instance.parameter = std::make_shared<const Param>(values[i]);
            instances.push_back(std::move(instance));
        }
        // Also called with an empty vector when the generator yields nothing.
        add_instances(prefix, suite, file, line, std::move(instances));
    });
    // Gives the macro's static variable something to be initialised with.
    return true;
}

}  // namespace caserunner::gtest

namespace testing {

template <class... V>
::caserunner::gtest::ValueList<V...> Values(V... values) {
    return ::caserunner::gtest::ValueList<V...>(std::move(values)...);
}

template <class Iterator>
ParamGenerator<typename std::iterator_traits<Iterator>::value_type> ValuesIn(Iterator begin, Iterator end) {
    using T = typename std::iterator_traits<Iterator>::value_type;
    // Copies the range immediately, so the source may change or vanish before the tests are
    // instantiated.
    return ParamGenerator<T>(std::vector<T>(begin, end));
}
// Takes all N elements, so a string literal "ab" yields three characters, the closing NUL
// included.
template <class T, std::size_t N>
ParamGenerator<T> ValuesIn(const T (&array)[N]) {
    return ValuesIn(array, array + N);
}
template <class Container>
auto ValuesIn(const Container& container) {
    return ValuesIn(std::begin(container), std::end(container));
}

template <class T, class Step = int>
ParamGenerator<T> Range(T begin, T end, Step step = 1) {
    std::vector<T> values;
    // The end is excluded: Range(0, 10, 3) gives 0, 3, 6, 9, and begin >= end gives no values. The
    // step must move value towards end, and T must be able to hold the first value that reaches or
    // passes it.
    for (T value = begin; value < end; value = static_cast<T>(value + step)) values.push_back(value);
    return ParamGenerator<T>(std::move(values));
}

inline ParamGenerator<bool> Bool() { return ParamGenerator<bool>({false, true}); }

template <class... G>
::caserunner::gtest::CombinedValues<G...> Combine(const G&... generators) {
    return ::caserunner::gtest::CombinedValues<G...>(generators...);
}

}  // namespace testing

// The comma expression registers the pattern as a side effect of initialising registered_. The
// macro stops at the header of TestBody, so the braces written after it become the test's body.
#define TEST_P(suite, name)                                                                                 \
    class CASERUNNER_GTEST_CLASS_(suite, name) : public suite {                                              \
    public:                                                                                                  \
        CASERUNNER_GTEST_CLASS_(suite, name)() = default;                                                    \
        CASERUNNER_GTEST_HOOKS_(suite)                                                                       \
                                                                                                             \
    private:                                                                                                 \
        void TestBody() override;                                                                            \
        static const bool registered_;                                                                       \
    };                                                                                                       \
    const bool CASERUNNER_GTEST_CLASS_(suite, name)::registered_ =                                           \
        (::caserunner::gtest::add_pattern(#suite, #name, __FILE__, __LINE__,                                 \
                                          CASERUNNER_GTEST_CLASS_(suite, name)::caserunner_gtest_hooks_(),   \
                                          &::caserunner::gtest::make_test<CASERUNNER_GTEST_CLASS_(suite, name)>), \
         true);                                                                                              \
    void CASERUNNER_GTEST_CLASS_(suite, name)::TestBody()

// The variable's name is pasted from prefix and suite, so suite must be a plain identifier and a
// pair can appear once per scope. The variadic part carries the generator and the optional name
// generator.
#define INSTANTIATE_TEST_SUITE_P(prefix, suite, ...)                                                        \
    [[maybe_unused]] static const bool caserunner_gtest_instance_##prefix##_##suite##_ =                     \
        ::caserunner::gtest::instantiate<suite>(#prefix, #suite, __FILE__, __LINE__, __VA_ARGS__)
#define INSTANTIATE_TEST_CASE_P(prefix, suite, ...) INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)
// Drops its argument and registers nothing; the assertion, which holds, only absorbs the
// semicolon.
#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite) static_assert(true, "")
