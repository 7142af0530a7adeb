/*
 * Turns one test body, written as a class template, into a registered test for each type of a
 * list. The macros emit the test class template, and registration runs from the initialiser of a
 * namespace-scope bool, during static initialisation. TYPED_TEST reads two aliases that
 * TYPED_TEST_SUITE leaves behind, so the suite has to be declared first. The _P macros gather a
 * suite's tests in a namespace of its own and need the order TYPED_TEST_P, REGISTER, INSTANTIATE.
 */
#pragma once
// Typed tests (TYPED_TEST_SUITE + TYPED_TEST) and type-parameterised ones
// (TYPED_TEST_SUITE_P, TYPED_TEST_P, REGISTER_TYPED_TEST_SUITE_P,
// INSTANTIATE_TYPED_TEST_SUITE_P): one test per type, in suites named
// Suite/0, Suite/1... (Prefix/Suite/0 for instances).

// Part of gtest.h, which declares what this part builds on.
#include "gtest/gtest.h"

#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "gtest/internal/registry.h"

namespace testing {
// Only a carrier for the pack: the functions below take a null Types<T...>* to deduce T from, and
// no object of it is made.
template <class... T>
struct Types {};
}  // namespace testing

namespace caserunner::gtest {

// A type list, or one bare type standing for a list of itself.
template <class T>
struct AsTypes {
    using type = ::testing::Types<T>;
};
// Chosen for a real list, which would otherwise be wrapped again as Types<Types<...>> and run as a
// single type.
template <class... T>
struct AsTypes<::testing::Types<T...>> {
    using type = ::testing::Types<T...>;
};

// The readable name of a type: demangled where the platform can; without
// run-time type information, "<type>", as GoogleTest shows it.
std::string readable_type(const char* mangled);

template <class T>
std::string type_name() {
#if defined(__cpp_rtti) || defined(__GXX_RTTI)
    // typeid ignores references and top-level const, so const int and int& both read as int.
    return readable_type(typeid(T).name());
#else
    return "<type>";
#endif
}

// Names a type by its position alone: the first type of suite Foo gives Foo/0, whatever the type
// is.
struct DefaultTypeNames {
    template <class T>
    static std::string GetName(int index) {
        return std::to_string(index);
    }
};
template <class... G>
struct TypeNamesOf {
    using type = DefaultTypeNames;
};
// A single argument is taken as the naming class and must offer a static GetName<T>(int) whose
// result can be appended to a std::string. With no argument the primary template falls back to the
// index.
template <class G>
struct TypeNamesOf<G> {
    using type = G;
};

// Carries a suite's test class templates as one type, again passed as a null pointer for
// deduction.
template <template <class> class... T>
struct Templates {};

// "A, B ,C" into its names.
std::vector<std::string> split_names(const char* list);

template <template <class> class Test, template <class> class Fixture, class Names, class... T>
void register_typed(const std::string& suite, const char* name, const char* file, int line, ::testing::Types<T...>*) {
    // The fold over the comma operator runs left to right and steps index after each registration.
    // For suite Foo with Types<int, char> it registers Foo/0 for int, then Foo/1 for char; an
    // empty list registers nothing.
    int index = 0;
    ((register_test({suite + "/" + Names::template GetName<T>(index), name, type_name<T>(), {}, file, line,
                     Test<T>::caserunner_gtest_hooks_(), &make_test<Test<T>>, nullptr}),
      ++index),
     ...);
}

// Registers all the tests of a suite for one type; register_typed_instances calls it once per
// type, so the tests of Suite/0 come before those of Suite/1.
template <template <class> class Fixture, class Names, class Type, template <class> class... Test>
void register_one_type(const std::string& suite, const std::vector<std::string>& names, const char* file, int line,
                       int index, Templates<Test...>*) {
    const std::string full = suite + "/" + Names::template GetName<Type>(index);
    // Walks names in step with the Test pack. Both come from the same REGISTER_TYPED_TEST_SUITE_P
    // list, so position n means the same test in each; a missing name becomes "?" instead of
    // reading past the end.
    std::size_t n = 0;
    // Each test is placed where its TYPED_TEST_P is, as GoogleTest places it.
    (void)file;
    (void)line;
    ((register_test({full, n < names.size() ? names[n] : std::string("?"), type_name<Type>(), {},
                     Test<Type>::caserunner_gtest_file_(), Test<Type>::caserunner_gtest_line_(),
                     Test<Type>::caserunner_gtest_hooks_(), &make_test<Test<Type>>, nullptr}),
      ++n),
     ...);
}

template <class Tests, template <class> class Fixture, class Names, class... T>
bool register_typed_instances(const char* prefix, const char* suite, const char* names, const char* file, int line,
                              ::testing::Types<T...>*) {
    // Prefix My and suite Foo give My/Foo, to which register_one_type adds /0; an empty prefix
    // leaves out the slash as well.
    const std::string full = prefix[0] == '\0' ? std::string(suite) : std::string(prefix) + "/" + suite;
    const std::vector<std::string> split = split_names(names);
    int index = 0;
    ((register_one_type<Fixture, Names, T>(full, split, file, line, index, static_cast<Tests*>(nullptr)), ++index), ...);
    // The value only gives the macro's static bool something to be initialised with, which is what
    // makes the call happen.
    return true;
}

}  // namespace caserunner::gtest

// The hooks function is public because the register functions call it from outside the class.
// TestFixture and TypeParam are members, so the test body can use both names.
#define CASERUNNER_GTEST_TYPED_CLASS_BODY_(fixture)     \
public:                                                 \
    CASERUNNER_GTEST_HOOKS_(fixture<gtest_TypeParam_>)  \
                                                        \
private:                                                \
    using TestFixture = fixture<gtest_TypeParam_>;      \
    using TypeParam = gtest_TypeParam_;                 \
    void TestBody() override;

// A list with a comma in it, such as Types<int, char>, would be split by the preprocessor, so give
// it an alias first and pass that.
#define TYPED_TEST_SUITE(suite, types, ...)              \
    using caserunner_gtest_types_##suite##_ = typename ::caserunner::gtest::AsTypes<types>::type; \
    using caserunner_gtest_names_##suite##_ = typename ::caserunner::gtest::TypeNamesOf<__VA_ARGS__>::type
#define TYPED_TEST_CASE(suite, types, ...) TYPED_TEST_SUITE(suite, types, __VA_ARGS__)

// Ends in the header of TestBody, so the braces written after the macro become its body.
#define TYPED_TEST(suite, name)                                                                          \
    template <class gtest_TypeParam_>                                                                    \
    class CASERUNNER_GTEST_CLASS_(suite, name) : public suite<gtest_TypeParam_> {                        \
        CASERUNNER_GTEST_TYPED_CLASS_BODY_(suite)                                                        \
    };                                                                                                   \
    [[maybe_unused]] static const bool caserunner_gtest_typed_##suite##_##name##_ =                      \
        (::caserunner::gtest::register_typed<CASERUNNER_GTEST_CLASS_(suite, name), suite,                \
                                             caserunner_gtest_names_##suite##_>(                         \
             #suite, #name, __FILE__, __LINE__, static_cast<caserunner_gtest_types_##suite##_*>(nullptr)), \
         true);                                                                                          \
    template <class gtest_TypeParam_>                                                                    \
    void CASERUNNER_GTEST_CLASS_(suite, name)<gtest_TypeParam_>::TestBody()

// Declares nothing; the static_assert just uses up the caller's semicolon.
#define TYPED_TEST_SUITE_P(suite) static_assert(true, "")
#define TYPED_TEST_CASE_P(suite) TYPED_TEST_SUITE_P(suite)

// The class bears the bare test name inside the suite's namespace, so REGISTER_TYPED_TEST_SUITE_P
// can list tests by those names. The two static functions keep the place of this macro, since
// registration happens where the suite is instantiated.
#define TYPED_TEST_P(suite, name)                                     \
    namespace caserunner_gtest_suite_##suite##_ {                     \
    template <class gtest_TypeParam_>                                 \
    class name : public suite<gtest_TypeParam_> {                     \
        CASERUNNER_GTEST_TYPED_CLASS_BODY_(suite)                     \
                                                                      \
    public:                                                           \
        static const char* caserunner_gtest_file_() { return __FILE__; } \
        static int caserunner_gtest_line_() { return __LINE__; }      \
    };                                                                \
    }                                                                 \
    template <class gtest_TypeParam_>                                 \
    void caserunner_gtest_suite_##suite##_::name<gtest_TypeParam_>::TestBody()

// Uses the one list twice, as templates and as text, which keeps the two in the same order. It has
// to follow the TYPED_TEST_P blocks it names.
#define REGISTER_TYPED_TEST_SUITE_P(suite, ...)                                     \
    namespace caserunner_gtest_suite_##suite##_ {                                   \
    using caserunner_gtest_tests_ = ::caserunner::gtest::Templates<__VA_ARGS__>;    \
    [[maybe_unused]] inline constexpr const char* caserunner_gtest_names_ = #__VA_ARGS__; \
    }                                                                               \
    static_assert(true, "")
#define REGISTER_TYPED_TEST_CASE_P(suite, ...) REGISTER_TYPED_TEST_SUITE_P(suite, __VA_ARGS__)

// The prefix is part of the variable's name, so instantiating a suite twice in one scope needs two
// different prefixes.
#define INSTANTIATE_TYPED_TEST_SUITE_P(prefix, suite, types, ...)                                               \
    [[maybe_unused]] static const bool caserunner_gtest_typed_instance_##prefix##_##suite##_ =                  \
        ::caserunner::gtest::register_typed_instances<caserunner_gtest_suite_##suite##_::caserunner_gtest_tests_, \
                                                      suite,                                                    \
                                                      typename ::caserunner::gtest::TypeNamesOf<__VA_ARGS__>::type>( \
            #prefix, #suite, caserunner_gtest_suite_##suite##_::caserunner_gtest_names_, __FILE__, __LINE__,    \
            static_cast<typename ::caserunner::gtest::AsTypes<types>::type*>(nullptr))
#define INSTANTIATE_TYPED_TEST_CASE_P(prefix, suite, types, ...) \
    INSTANTIATE_TYPED_TEST_SUITE_P(prefix, suite, types, __VA_ARGS__)
