#pragma once
// How declared tests reach the front-end: one registration per test (a
// factory for its fixture, its names and where it was declared), made
// while the program starts.

#include <functional>
#include <memory>
#include <string>

namespace testing {
class Test;
class TestInfo;
}  // namespace testing

namespace caserunner::gtest {

// The front-end's own reach into the public classes.
struct TestAccess;

using Factory = std::function<::testing::Test*()>;

// The suite-wide hooks of a fixture: SetUpTestSuite / TearDownTestSuite, or
// their older *TestCase names, when the fixture declares its own.
struct SuiteHooks {
    void (*set_up)() = nullptr;
    void (*tear_down)() = nullptr;
};

struct TestDeclaration {
    std::string suite;
    std::string name;
    std::string type_param;   // shown as "TypeParam = ..."; empty for none
    std::string value_param;  // shown as "GetParam() = ..."; empty for none
    const char* file = "";
    int line = 0;
    SuiteHooks hooks;
    Factory make;
    // The parameter of a value-parameterised test, kept for its lifetime.
    std::shared_ptr<const void> parameter;
};

::testing::TestInfo* register_test(TestDeclaration declaration);

// The parameter of the test the calling thread works for.
const void* current_parameter();

// An instantiation of the value-parameterised suite SUITE, made while the
// program starts and resolved once it runs: suites in order of their first
// TEST_P or instantiation, each suite's instantiations in order.
void defer_instantiation(const char* suite, std::function<void()> step);

}  // namespace caserunner::gtest
