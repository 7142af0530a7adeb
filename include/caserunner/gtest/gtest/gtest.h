/*
 * Ties the macros that tests are written with to the case runner. Each TEST or TEST_F becomes a
 * class derived from its fixture, and the initialiser of a static member hands register_test a
 * factory and the suite hooks, so tests register during static initialisation; main then calls
 * InitGoogleTest and RUN_ALL_TESTS. The checking assertions share one shape: an if whose else
 * branch assigns a Message to a Reporter, which lets callers stream extra text and lets fatal
 * forms return. The parameterised and typed parts are included last because they build on what is
 * declared here.
 */
#pragma once
// A GoogleTest-compatible front-end for the case runner: the suites and
// fixtures, assertions, parameterised and typed tests, death tests and flags
// of GoogleTest, each test run as a case of the runner (captured, contained,
// timed, reported in its formats).

// The standard headers GoogleTest's own gtest.h brings with it: test code
// written against it leans on them without naming them.
#include <any>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <ios>
#include <iosfwd>
#include <iostream>
#include <istream>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <ratio>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <limits.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "gtest/internal/gtest-port.h"
#include "gtest/gtest-test-part.h"
#include "gtest/gtest-assertion-result.h"
#include "gtest/gtest-message.h"
#include "gtest/gtest-printers.h"
#include "gtest/internal/assert.h"
#include "gtest/internal/registry.h"
#include "gtest/gtest-matchers.h"
#include "gtest/gtest-death-test.h"

namespace testing {

class TestInfo;
class UnitTest;

// The tuple names GoogleTest's namespace has always offered.
using std::get;
using std::make_tuple;
using std::tuple;
using std::tuple_element;
using std::tuple_size;

// --- flags, read by InitGoogleTest from --gtest_* and GTEST_* ---------------------
extern bool FLAGS_gtest_also_run_disabled_tests;
// These are plain globals whose common FLAGS_gtest_ prefix is pasted on by GTEST_FLAG and its kin,
// so GTEST_FLAG_GET(brief) reads FLAGS_gtest_brief. Renaming one breaks those macros for it.
extern bool FLAGS_gtest_break_on_failure;
extern bool FLAGS_gtest_brief;
extern bool FLAGS_gtest_catch_exceptions;
extern std::string FLAGS_gtest_color;
extern std::string FLAGS_gtest_death_test_style;
extern bool FLAGS_gtest_death_test_use_fork;
extern bool FLAGS_gtest_fail_fast;
extern std::string FLAGS_gtest_filter;
extern bool FLAGS_gtest_install_failure_signal_handler;
extern bool FLAGS_gtest_list_tests;
extern std::string FLAGS_gtest_output;
extern bool FLAGS_gtest_print_time;
extern bool FLAGS_gtest_print_utf8;
extern std::int32_t FLAGS_gtest_random_seed;
extern std::int32_t FLAGS_gtest_repeat;
extern bool FLAGS_gtest_recreate_environments_when_repeating;
extern bool FLAGS_gtest_show_internal_stack_frames;
extern bool FLAGS_gtest_shuffle;
extern std::int32_t FLAGS_gtest_stack_trace_depth;
extern std::string FLAGS_gtest_stream_result_to;
extern bool FLAGS_gtest_throw_on_failure;
extern std::string FLAGS_gtest_flagfile;

// Base of all fixtures. A fixture that leaves TestBody alone stays abstract; the class made by a
// test macro supplies it and is the one that gets instantiated.
class Test {
public:
    // Virtual because make_test hands out the derived object as a Test*, and deleting it through
    // that pointer has to run the fixture's destructor too.
    virtual ~Test();

    // Besides doing nothing, these four act as markers: pick_hooks compares addresses with them to
    // tell whether a fixture declared its own.
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    // The older names of the two above.
    static void SetUpTestCase() {}
    static void TearDownTestCase() {}

    // Of the test the calling thread works for.
    static bool HasFatalFailure();
    // A fatal assertion returns only from the function it stands in. After calling a helper that
    // uses ASSERT_*, a test asks these whether to go on.
    static bool HasNonfatalFailure();
    static bool HasFailure();
    static bool IsSkipped();

    // Written into the test's output as a line `key=value` (the runner's
    // reports have no field of their own for it).
    static void RecordProperty(const std::string& key, const std::string& value);
    // The one integer overload, so an int or a bool converts to long long without ambiguity.
    static void RecordProperty(const std::string& key, long long value);

protected:
    // Protected, as a Test exists only as the base of a fixture or of a test class.
    Test();
    // Not pure, so a fixture overrides only what it needs. A fixture derived from another that
    // overrides it has to call the parent's version itself, since virtual dispatch runs just the
    // last override.
    virtual void SetUp();
    virtual void TearDown();

private:
    // Private, so code holding a Test* cannot start the body; TestAccess, the friend below, can.
    // The generated classes may still override it, as access does not limit overriding.
    virtual void TestBody() = 0;
    friend struct ::caserunner::gtest::TestAccess;
};

// Exactly one of Passed, Failed and Skipped holds at a time, and failure outranks a skip: a test
// that both skipped and failed reads as failed only. A fresh result, with no flag set, reads as
// passed.
class TestResult {
public:
    bool Passed() const { return !failed_ && !skipped_; }
    bool Failed() const { return failed_; }
    bool Skipped() const { return skipped_ && !failed_; }
    // Independent of HasNonfatalFailure: a test with an EXPECT_* failure followed by an ASSERT_*
    // failure can have both.
    bool HasFatalFailure() const { return fatal_; }
    bool HasNonfatalFailure() const { return nonfatal_; }

private:
    friend struct ::caserunner::gtest::TestAccess;
    // Stored apart from fatal_ and nonfatal_, and not computed from them here, so code that sets
    // either through TestAccess has to set this one as well.
    bool failed_ = false;
    bool fatal_ = false;
    bool nonfatal_ = false;
    bool skipped_ = false;
};

// Describes one registered test. The char pointers it returns point into its own strings, so they
// are good only while the object lives and those strings are unchanged.
class TestInfo {
public:
    const char* test_suite_name() const { return suite_.c_str(); }
    const char* test_case_name() const { return suite_.c_str(); }
    const char* name() const { return name_.c_str(); }
    // An empty string stands for "not a typed test" and is turned into nullptr, so callers must
    // check before printing; value_param does the same.
    const char* type_param() const { return type_param_.empty() ? nullptr : type_param_.c_str(); }
    const char* value_param() const { return value_param_.empty() ? nullptr : value_param_.c_str(); }
    const char* file() const { return file_; }
    int line() const { return line_; }
    // Constant, as is is_in_another_shard, so neither tells whether a filter left the test out.
    bool should_run() const { return true; }
    bool is_in_another_shard() const { return false; }
    // Points at the member itself, so a pointer kept by the caller shows later changes to the
    // outcome.
    const TestResult* result() const { return &result_; }

private:
    friend struct ::caserunner::gtest::TestAccess;
    // Private, which leaves making a TestInfo to TestAccess.
    TestInfo() = default;
    std::string suite_;
    std::string name_;
    std::string type_param_;
    std::string value_param_;
    // Borrowed, not copied: the text has to outlive this object. The macros pass __FILE__, a
    // literal that lasts for the whole program. The default keeps file() from returning nullptr
    // before it is set.
    const char* file_ = "";
    int line_ = 0;
    TestResult result_;
};

// Both hooks are empty rather than pure, so an environment may define just one of them.
class Environment {
public:
    // Needed because AddGlobalTestEnvironment takes ownership through an Environment*, whatever
    // the derived type.
    virtual ~Environment() = default;
    virtual void SetUp() {}
    virtual void TearDown() {}
};

// Takes ownership; set up before the first test runs, in the order added,
// and torn down in reverse order once the run is over.
Environment* AddGlobalTestEnvironment(Environment* environment);

// Reached through GetInstance only, as the constructor is private.
class UnitTest {
public:
    static UnitTest* GetInstance();
    // The test the calling thread works for, or nullptr.
    const TestInfo* current_test_info() const;
    int random_seed() const;
    int total_test_count() const;
    // RUN_ALL_TESTS passes this result straight on, normally for main to return.
    int Run();

private:
    UnitTest() = default;
};

// Reads (and removes from argv) the --gtest_* flags and the runner's own
// options; the rest is left to the program.
void InitGoogleTest(int* argc, char** argv);
// For a main that has no argc and argv to hand over. The other form takes argc by pointer because
// removing flags changes the count.
void InitGoogleTest();

// A directory for the test's files, ending with '/'.
std::string TempDir();

// SCOPED_TRACE's type, for traces of one's own.
class ScopedTrace {
public:
    // Accepts whatever a Message can be streamed, so SCOPED_TRACE(i) works for a number. The text
    // is built at once, and later changes to the variable do not show in the trace.
    template <class T>
    ScopedTrace(const char* file, int line, const T& message) {
        push(file, line, (Message() << message).GetString());
    }
    // A string literal matches this and the template equally well, and the non-template wins, so
    // plain text skips the trip through Message.
    ScopedTrace(const char* file, int line, const char* message) { push(file, line, message); }
    ScopedTrace(const char* file, int line, const std::string& message) { push(file, line, message); }
    ~ScopedTrace();
    // Each object stands for one push that its destructor answers; a copy would bring a second
    // destructor with no push of its own.
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

private:
    void push(const char* file, int line, std::string message);
};

}  // namespace testing

namespace caserunner::gtest {

// The suite-wide hooks a fixture declares itself (protected ones too: this
// is called from the test's own class).
inline SuiteHooks pick_hooks(void (*set_up_suite)(), void (*set_up_case)(), void (*tear_down_suite)(),
                             void (*tear_down_case)()) {
    // Set-up and tear-down are chosen separately, and one that the fixture did not declare keeps
    // the default that SuiteHooks gives it.
    SuiteHooks hooks;
    // A fixture without its own SetUpTestSuite inherits Test's, so &parent::SetUpTestSuite is then
    // the very address compared here. If a fixture declares both names, the newer one wins and
    // SetUpTestCase is not used. A hook declared by a class between Test and the fixture is found
    // too, through ordinary name lookup.
    if (set_up_suite != &::testing::Test::SetUpTestSuite) hooks.set_up = set_up_suite;
    else if (set_up_case != &::testing::Test::SetUpTestCase) hooks.set_up = set_up_case;
    if (tear_down_suite != &::testing::Test::TearDownTestSuite) hooks.tear_down = tear_down_suite;
    else if (tear_down_case != &::testing::Test::TearDownTestCase) hooks.tear_down = tear_down_case;
    return hooks;
}

// Its address is what registration stores, so the runner can create the object later without
// knowing the class. T needs an accessible default constructor.
template <class T>
::testing::Test* make_test() {
    // The caller owns the object.
    return new T;
}

int run_all_tests();

}  // namespace caserunner::gtest

// An inline function, not a macro, though the name looks like one. Call it after InitGoogleTest,
// so that the flags have been read.
inline int RUN_ALL_TESTS() { return ::testing::UnitTest::GetInstance()->Run(); }

// --- declaring tests ------------------------------------------------------------------
#define CASERUNNER_GTEST_CONCAT_IMPL_(a, b) a##b
// The extra level lets arguments expand before ## joins them: with __LINE__ at 42 the result ends
// in 42, where a direct paste would end in the word __LINE__.
#define CASERUNNER_GTEST_CONCAT_(a, b) CASERUNNER_GTEST_CONCAT_IMPL_(a, b)
// TEST(Foo, Bar) gives Foo_Bar_Test, so repeating a suite and name pair in one scope is a
// redefinition that the compiler rejects.
#define CASERUNNER_GTEST_CLASS_(suite, name) suite##_##name##_Test
// A member of each test's class: its fixture's suite-wide hooks.
#define CASERUNNER_GTEST_HOOKS_(parent)                                                                     \
    static ::caserunner::gtest::SuiteHooks caserunner_gtest_hooks_() {                                      \
        return ::caserunner::gtest::pick_hooks(&parent::SetUpTestSuite, &parent::SetUpTestCase,            \
                                               &parent::TearDownTestSuite, &parent::TearDownTestCase);      \
    }

// sizeof counts the closing null, so an empty name gives 1 and fails the check while "A" gives 2.
// Initialising test_info_ is what registers the test. The braces in the register_test call are
// positional and have to match the order of fields in the struct it takes. The macro stops at the
// header of TestBody, so the caller's braces become the body.
#define CASERUNNER_GTEST_TEST_(suite, name, parent)                                                      \
    static_assert(sizeof(#suite) > 1, "the suite name must not be empty");                               \
    static_assert(sizeof(#name) > 1, "the test name must not be empty");                                 \
    class CASERUNNER_GTEST_CLASS_(suite, name) : public parent {                                          \
    public:                                                                                               \
        CASERUNNER_GTEST_CLASS_(suite, name)() = default;                                                 \
        CASERUNNER_GTEST_HOOKS_(parent)                                                                   \
                                                                                                          \
    private:                                                                                              \
        void TestBody() override;                                                                         \
        static ::testing::TestInfo* const test_info_;                                                     \
    };                                                                                                    \
    ::testing::TestInfo* const CASERUNNER_GTEST_CLASS_(suite, name)::test_info_ =                        \
        ::caserunner::gtest::register_test(                                                               \
            {#suite, #name, {}, {}, __FILE__, __LINE__,                                                     \
             CASERUNNER_GTEST_CLASS_(suite, name)::caserunner_gtest_hooks_(),                              \
             &::caserunner::gtest::make_test<CASERUNNER_GTEST_CLASS_(suite, name)>, nullptr});           \
    void CASERUNNER_GTEST_CLASS_(suite, name)::TestBody()

#define GTEST_TEST(suite, name) CASERUNNER_GTEST_TEST_(suite, name, ::testing::Test)
#if !defined(GTEST_DONT_DEFINE_TEST) || !GTEST_DONT_DEFINE_TEST
// A program whose own TEST would clash defines GTEST_DONT_DEFINE_TEST as 1 and uses GTEST_TEST
// instead.
#define TEST(suite, name) GTEST_TEST(suite, name)
#endif
// The fixture serves as both base class and suite name. It is pasted into the class name, so it
// has to be a plain identifier without :: or template arguments.
#define TEST_F(fixture, name) CASERUNNER_GTEST_TEST_(fixture, name, fixture)

// --- assertions -----------------------------------------------------------------------
// Keeps a dangling else of the caller's from binding to the macro's if.
#define CASERUNNER_GTEST_BLOCK_ \
    switch (0)                  \
    case 0:                     \
    default:

// The assignment is there for its low precedence: in ASSERT_EQ(a, b) << "x" the << binds first, so
// the Message is complete before the Reporter gets it.
#define CASERUNNER_GTEST_REPORT_(severity, text) \
    ::caserunner::gtest::Reporter(::caserunner::gtest::Severity::severity, __FILE__, __LINE__, text) = ::testing::Message()
#define CASERUNNER_GTEST_NONFATAL_(text) CASERUNNER_GTEST_REPORT_(NonFatal, text)
// The return ends the enclosing function, which therefore has to return void; elsewhere the macro
// does not compile. Callers pass this and the non-fatal form by bare name as `fail`, and the name
// expands only once fail(...) is reached.
#define CASERUNNER_GTEST_FATAL_(text) return CASERUNNER_GTEST_REPORT_(Fatal, text)

// Checks an AssertionResult; on failure reports its message with `fail`.
#define CASERUNNER_GTEST_RESULT_(result, fail)                                         \
    CASERUNNER_GTEST_BLOCK_                                                            \
    if (const ::testing::AssertionResult caserunner_gtest_result = (result))           \
        ;                                                                              \
    else                                                                               \
        fail(caserunner_gtest_result.failure_message())

// actual and expected are bare words used just for their text. The else branch runs only on
// failure, so EXPECT_TRUE can state in advance that the actual value was false and the expected
// one true.
#define CASERUNNER_GTEST_BOOLEAN_(condition, text, actual, expected, fail)                                  \
    CASERUNNER_GTEST_BLOCK_                                                                                 \
    if (const ::testing::AssertionResult caserunner_gtest_result = ::testing::AssertionResult(condition))   \
        ;                                                                                                   \
    else                                                                                                    \
        fail(::caserunner::gtest::boolean_failure(caserunner_gtest_result, text, #actual, #expected))

// Checks a failure text built by `check`: empty when the check passed.
#define CASERUNNER_GTEST_TEXT_(check, fail)                                                          \
    CASERUNNER_GTEST_BLOCK_                                                                          \
    if (const ::std::string caserunner_gtest_failure = (check); caserunner_gtest_failure.empty())    \
        ;                                                                                            \
    else                                                                                             \
        fail(caserunner_gtest_failure)

#define EXPECT_TRUE(condition) CASERUNNER_GTEST_BOOLEAN_(condition, #condition, false, true, CASERUNNER_GTEST_NONFATAL_)
// The condition is negated for the check, but the text stays as the caller wrote it, and the two
// words swap places. The parentheses make ! apply to all of an argument such as a || b.
#define EXPECT_FALSE(condition) \
    CASERUNNER_GTEST_BOOLEAN_(!(condition), #condition, true, false, CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_TRUE(condition) CASERUNNER_GTEST_BOOLEAN_(condition, #condition, false, true, CASERUNNER_GTEST_FATAL_)
#define ASSERT_FALSE(condition) \
    CASERUNNER_GTEST_BOOLEAN_(!(condition), #condition, true, false, CASERUNNER_GTEST_FATAL_)
#define GTEST_EXPECT_TRUE(condition) EXPECT_TRUE(condition)
#define GTEST_EXPECT_FALSE(condition) EXPECT_FALSE(condition)
#define GTEST_ASSERT_TRUE(condition) ASSERT_TRUE(condition)
#define GTEST_ASSERT_FALSE(condition) ASSERT_FALSE(condition)

// Each argument is used once as a value and once as text, so EXPECT_EQ(next(), 3) calls next() a
// single time. The arguments were expanded on the way here, so a macro defined as 10 shows up in
// the text as 10.
#define CASERUNNER_GTEST_COMPARE_(compare, a, b, fail) \
    CASERUNNER_GTEST_RESULT_(::caserunner::gtest::compare(#a, #b, a, b), fail)

#define EXPECT_EQ(a, b) CASERUNNER_GTEST_COMPARE_(compare_eq, a, b, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_NE(a, b) CASERUNNER_GTEST_COMPARE_(compare_ne, a, b, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_LT(a, b) CASERUNNER_GTEST_COMPARE_(compare_lt, a, b, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_LE(a, b) CASERUNNER_GTEST_COMPARE_(compare_le, a, b, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_GT(a, b) CASERUNNER_GTEST_COMPARE_(compare_gt, a, b, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_GE(a, b) CASERUNNER_GTEST_COMPARE_(compare_ge, a, b, CASERUNNER_GTEST_NONFATAL_)
// The GTEST_ASSERT_ names stay available even when the short ones below are switched off.
#define GTEST_ASSERT_EQ(a, b) CASERUNNER_GTEST_COMPARE_(compare_eq, a, b, CASERUNNER_GTEST_FATAL_)
#define GTEST_ASSERT_NE(a, b) CASERUNNER_GTEST_COMPARE_(compare_ne, a, b, CASERUNNER_GTEST_FATAL_)
#define GTEST_ASSERT_LT(a, b) CASERUNNER_GTEST_COMPARE_(compare_lt, a, b, CASERUNNER_GTEST_FATAL_)
#define GTEST_ASSERT_LE(a, b) CASERUNNER_GTEST_COMPARE_(compare_le, a, b, CASERUNNER_GTEST_FATAL_)
#define GTEST_ASSERT_GT(a, b) CASERUNNER_GTEST_COMPARE_(compare_gt, a, b, CASERUNNER_GTEST_FATAL_)
#define GTEST_ASSERT_GE(a, b) CASERUNNER_GTEST_COMPARE_(compare_ge, a, b, CASERUNNER_GTEST_FATAL_)
#if !defined(GTEST_DONT_DEFINE_ASSERT_EQ) || !GTEST_DONT_DEFINE_ASSERT_EQ
// The six short names are guarded one by one, so a program can give up just the one that clashes
// with its own.
#define ASSERT_EQ(a, b) GTEST_ASSERT_EQ(a, b)
#endif
#if !defined(GTEST_DONT_DEFINE_ASSERT_NE) || !GTEST_DONT_DEFINE_ASSERT_NE
#define ASSERT_NE(a, b) GTEST_ASSERT_NE(a, b)
#endif
#if !defined(GTEST_DONT_DEFINE_ASSERT_LT) || !GTEST_DONT_DEFINE_ASSERT_LT
#define ASSERT_LT(a, b) GTEST_ASSERT_LT(a, b)
#endif
#if !defined(GTEST_DONT_DEFINE_ASSERT_LE) || !GTEST_DONT_DEFINE_ASSERT_LE
#define ASSERT_LE(a, b) GTEST_ASSERT_LE(a, b)
#endif
#if !defined(GTEST_DONT_DEFINE_ASSERT_GT) || !GTEST_DONT_DEFINE_ASSERT_GT
#define ASSERT_GT(a, b) GTEST_ASSERT_GT(a, b)
#endif
#if !defined(GTEST_DONT_DEFINE_ASSERT_GE) || !GTEST_DONT_DEFINE_ASSERT_GE
#define ASSERT_GE(a, b) GTEST_ASSERT_GE(a, b)
#endif

// Two flags cover the four kinds of check: equal says which outcome passes, ignoring_case how
// letters are compared.
#define CASERUNNER_GTEST_STRINGS_(a, b, equal, ignoring_case, fail) \
    CASERUNNER_GTEST_RESULT_(::caserunner::gtest::compare_c_strings(#a, #b, a, b, equal, ignoring_case), fail)
#define EXPECT_STREQ(a, b) CASERUNNER_GTEST_STRINGS_(a, b, true, false, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_STRNE(a, b) CASERUNNER_GTEST_STRINGS_(a, b, false, false, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_STRCASEEQ(a, b) CASERUNNER_GTEST_STRINGS_(a, b, true, true, CASERUNNER_GTEST_NONFATAL_)
// Wants a difference that is more than case: false for equal, true for ignoring_case.
#define EXPECT_STRCASENE(a, b) CASERUNNER_GTEST_STRINGS_(a, b, false, true, CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_STREQ(a, b) CASERUNNER_GTEST_STRINGS_(a, b, true, false, CASERUNNER_GTEST_FATAL_)
#define ASSERT_STRNE(a, b) CASERUNNER_GTEST_STRINGS_(a, b, false, false, CASERUNNER_GTEST_FATAL_)
#define ASSERT_STRCASEEQ(a, b) CASERUNNER_GTEST_STRINGS_(a, b, true, true, CASERUNNER_GTEST_FATAL_)
#define ASSERT_STRCASENE(a, b) CASERUNNER_GTEST_STRINGS_(a, b, false, true, CASERUNNER_GTEST_FATAL_)

// The type is spelled out rather than deduced, so EXPECT_FLOAT_EQ compares as float even when an
// argument is a double literal.
#define CASERUNNER_GTEST_FLOATING_(type, a, b, fail) \
    CASERUNNER_GTEST_RESULT_(::caserunner::gtest::compare_floating<type>(#a, #b, a, b), fail)
#define EXPECT_FLOAT_EQ(a, b) CASERUNNER_GTEST_FLOATING_(float, a, b, CASERUNNER_GTEST_NONFATAL_)
#define EXPECT_DOUBLE_EQ(a, b) CASERUNNER_GTEST_FLOATING_(double, a, b, CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_FLOAT_EQ(a, b) CASERUNNER_GTEST_FLOATING_(float, a, b, CASERUNNER_GTEST_FATAL_)
#define ASSERT_DOUBLE_EQ(a, b) CASERUNNER_GTEST_FLOATING_(double, a, b, CASERUNNER_GTEST_FATAL_)
// The tolerance is passed as text too, so the report can quote the expression the caller used for
// it.
#define EXPECT_NEAR(a, b, error) \
    CASERUNNER_GTEST_RESULT_(::caserunner::gtest::compare_near(#a, #b, #error, a, b, error), CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_NEAR(a, b, error) \
    CASERUNNER_GTEST_RESULT_(::caserunner::gtest::compare_near(#a, #b, #error, a, b, error), CASERUNNER_GTEST_FATAL_)

namespace testing {
// For EXPECT_PRED_FORMAT2(testing::FloatLE, a, b) and its kin.
AssertionResult FloatLE(const char* a_text, const char* b_text, float a, float b);
// The two leading texts are the argument spellings that the PRED_FORMAT macros put before the
// values.
AssertionResult DoubleLE(const char* a_text, const char* b_text, double a, double b);
}  // namespace testing

#if defined(__cpp_exceptions)
// Wrapping the statement delays it until the check can catch what it throws. It sees the caller's
// variables by reference, but a return inside it, including the one in a fatal assertion, leaves
// only the lambda and not the test.
#define CASERUNNER_GTEST_STATEMENT_(statement) [&]() -> void { statement; }
// A comma outside parentheses splits the arguments, so a type such as std::pair<int, int> needs an
// alias first.
#define EXPECT_THROW(statement, type)                                                                           \
    CASERUNNER_GTEST_TEXT_(::caserunner::gtest::throw_failure<type>(CASERUNNER_GTEST_STATEMENT_(statement),     \
                                                                    #statement, #type),                         \
                           CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_THROW(statement, type)                                                                           \
    CASERUNNER_GTEST_TEXT_(::caserunner::gtest::throw_failure<type>(CASERUNNER_GTEST_STATEMENT_(statement),     \
                                                                    #statement, #type),                         \
                           CASERUNNER_GTEST_FATAL_)
// Unlike EXPECT_THROW it names no type. The helper hands back a failure text, and an empty one
// means that the check passed.
#define EXPECT_ANY_THROW(statement)                                                                          \
    CASERUNNER_GTEST_TEXT_(                                                                                  \
        ::caserunner::gtest::any_throw_failure(CASERUNNER_GTEST_STATEMENT_(statement), #statement),          \
        CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_ANY_THROW(statement)                                                                          \
    CASERUNNER_GTEST_TEXT_(                                                                                  \
        ::caserunner::gtest::any_throw_failure(CASERUNNER_GTEST_STATEMENT_(statement), #statement),          \
        CASERUNNER_GTEST_FATAL_)
#define EXPECT_NO_THROW(statement)                                                                           \
    CASERUNNER_GTEST_TEXT_(                                                                                  \
        ::caserunner::gtest::no_throw_failure(CASERUNNER_GTEST_STATEMENT_(statement), #statement),           \
        CASERUNNER_GTEST_NONFATAL_)
#define ASSERT_NO_THROW(statement)                                                                           \
    CASERUNNER_GTEST_TEXT_(                                                                                  \
        ::caserunner::gtest::no_throw_failure(CASERUNNER_GTEST_STATEMENT_(statement), #statement),           \
        CASERUNNER_GTEST_FATAL_)
#endif

// PRED1..5 and PRED_FORMAT1..5.
#define CASERUNNER_GTEST_PRED_(fail, pred, ...)                                                                  \
    CASERUNNER_GTEST_RESULT_(::caserunner::gtest::check_predicate(#pred, {CASERUNNER_GTEST_TEXTS_(__VA_ARGS__)}, \
                                                                  pred, __VA_ARGS__),                            \
                             fail)
// Picks the stringising macro by argument count: the arguments push 5, 4, 3, 2, 1 to the right, so
// the sixth place holds their number. With x, y the list is x, y, 5, 4, 3, 2, 1, whose sixth item
// is 2, which selects TEXTS_2 and yields "x", "y".
#define CASERUNNER_GTEST_TEXTS_(...) CASERUNNER_GTEST_TEXTS_N_(__VA_ARGS__, 5, 4, 3, 2, 1)(__VA_ARGS__)
// Five is the limit, since a sixth argument would itself land in n and be pasted into the name.
#define CASERUNNER_GTEST_TEXTS_N_(a, b, c, d, e, n, ...) CASERUNNER_GTEST_TEXTS_##n
#define CASERUNNER_GTEST_TEXTS_1(a) #a
#define CASERUNNER_GTEST_TEXTS_2(a, b) #a, #b
#define CASERUNNER_GTEST_TEXTS_3(a, b, c) #a, #b, #c
#define CASERUNNER_GTEST_TEXTS_4(a, b, c, d) #a, #b, #c, #d
#define CASERUNNER_GTEST_TEXTS_5(a, b, c, d, e) #a, #b, #c, #d, #e
// The numbered forms fix the argument count, so a wrong number of values is rejected by the
// preprocessor, before any template is involved.
#define EXPECT_PRED1(pred, v1) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_NONFATAL_, pred, v1)
#define EXPECT_PRED2(pred, v1, v2) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_NONFATAL_, pred, v1, v2)
#define EXPECT_PRED3(pred, v1, v2, v3) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_NONFATAL_, pred, v1, v2, v3)
#define EXPECT_PRED4(pred, v1, v2, v3, v4) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_NONFATAL_, pred, v1, v2, v3, v4)
#define EXPECT_PRED5(pred, v1, v2, v3, v4, v5) \
    CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_NONFATAL_, pred, v1, v2, v3, v4, v5)
#define ASSERT_PRED1(pred, v1) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_FATAL_, pred, v1)
#define ASSERT_PRED2(pred, v1, v2) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_FATAL_, pred, v1, v2)
#define ASSERT_PRED3(pred, v1, v2, v3) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_FATAL_, pred, v1, v2, v3)
#define ASSERT_PRED4(pred, v1, v2, v3, v4) CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_FATAL_, pred, v1, v2, v3, v4)
#define ASSERT_PRED5(pred, v1, v2, v3, v4, v5) \
    CASERUNNER_GTEST_PRED_(CASERUNNER_GTEST_FATAL_, pred, v1, v2, v3, v4, v5)

// Calls the formatter with all the texts first and then the values: with FloatLE, x and y it
// becomes FloatLE("x", "y", x, y). What it returns has to convert to AssertionResult implicitly,
// and its failure message is used as the report.
#define CASERUNNER_GTEST_PRED_FORMAT_(fail, format, ...) \
    CASERUNNER_GTEST_RESULT_(format(CASERUNNER_GTEST_TEXTS_(__VA_ARGS__), __VA_ARGS__), fail)
#define EXPECT_PRED_FORMAT1(format, v1) CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_NONFATAL_, format, v1)
#define EXPECT_PRED_FORMAT2(format, v1, v2) CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_NONFATAL_, format, v1, v2)
#define EXPECT_PRED_FORMAT3(format, v1, v2, v3) \
    CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_NONFATAL_, format, v1, v2, v3)
#define EXPECT_PRED_FORMAT4(format, v1, v2, v3, v4) \
    CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_NONFATAL_, format, v1, v2, v3, v4)
#define EXPECT_PRED_FORMAT5(format, v1, v2, v3, v4, v5) \
    CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_NONFATAL_, format, v1, v2, v3, v4, v5)
#define ASSERT_PRED_FORMAT1(format, v1) CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_FATAL_, format, v1)
#define ASSERT_PRED_FORMAT2(format, v1, v2) CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_FATAL_, format, v1, v2)
#define ASSERT_PRED_FORMAT3(format, v1, v2, v3) \
    CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_FATAL_, format, v1, v2, v3)
#define ASSERT_PRED_FORMAT4(format, v1, v2, v3, v4) \
    CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_FATAL_, format, v1, v2, v3, v4)
#define ASSERT_PRED_FORMAT5(format, v1, v2, v3, v4, v5) \
    CASERUNNER_GTEST_PRED_FORMAT_(CASERUNNER_GTEST_FATAL_, format, v1, v2, v3, v4, v5)

// Explicit outcomes.
#define GTEST_FAIL() CASERUNNER_GTEST_FATAL_("Failed")
#if !defined(GTEST_DONT_DEFINE_FAIL) || !GTEST_DONT_DEFINE_FAIL
#define FAIL() GTEST_FAIL()
#endif
// Reports at the place the caller gives, which helps a helper point to its user, yet the return
// still leaves the function that contains the macro.
#define GTEST_FAIL_AT(file, line) \
    return ::caserunner::gtest::Reporter(::caserunner::gtest::Severity::Fatal, file, line, "Failed") = ::testing::Message()
#define ADD_FAILURE() CASERUNNER_GTEST_NONFATAL_("Failed")
// The same without the return, so the function carries on after the report.
#define ADD_FAILURE_AT(file, line) \
    ::caserunner::gtest::Reporter(::caserunner::gtest::Severity::NonFatal, file, line, "Failed") = ::testing::Message()
// No return here either: reporting a success does not end the test body.
#define GTEST_SUCCEED() CASERUNNER_GTEST_REPORT_(Success, "Succeeded")
#if !defined(GTEST_DONT_DEFINE_SUCCEED) || !GTEST_DONT_DEFINE_SUCCEED
#define SUCCEED() GTEST_SUCCEED()
#endif
// Leaves only the current function; called in a helper, it lets the test itself continue after the
// helper returns. Text streamed after it still becomes part of the report.
#define GTEST_SKIP() return CASERUNNER_GTEST_REPORT_(Skip, "Skipped")

// The pieces GoogleTest's own assertions are made of, which the helpers of
// libraries build on.
#define GTEST_MESSAGE_AT_(file, line, message, result_type)                                             \
    ::caserunner::gtest::Reporter(::caserunner::gtest::severity_of(result_type), file, line, message) = \
        ::testing::Message()
// Here the outcome is a value, a TestPartResult type that severity_of translates when the line
// runs, whereas CASERUNNER_GTEST_REPORT_ has the severity fixed in the macro.
#define GTEST_MESSAGE_(message, result_type) GTEST_MESSAGE_AT_(__FILE__, __LINE__, message, result_type)
// The return is written here and not in GTEST_MESSAGE_, so passing kFatalFailure to that macro
// directly reports without leaving the function.
#define GTEST_FATAL_FAILURE_(message) return GTEST_MESSAGE_(message, ::testing::TestPartResult::kFatalFailure)
#define GTEST_NONFATAL_FAILURE_(message) GTEST_MESSAGE_(message, ::testing::TestPartResult::kNonFatalFailure)
#define GTEST_SUCCESS_(message) GTEST_MESSAGE_(message, ::testing::TestPartResult::kSuccess)
#define GTEST_SKIP_(message) return GTEST_MESSAGE_(message, ::testing::TestPartResult::kSkip)
// Has to spell the same name as CASERUNNER_GTEST_CLASS_, or code that refers to a test's class
// through it would name a class that does not exist.
#define GTEST_TEST_CLASS_NAME_(suite, name) suite##_##name##_Test
// parent_id is accepted so that callers written for GoogleTest's four arguments compile, and is
// then dropped.
#define GTEST_TEST_(suite, name, parent, parent_id) CASERUNNER_GTEST_TEST_(suite, name, parent)

// The trace lasts until the enclosing scope ends. The line number in the variable's name lets one
// scope hold several traces, provided they stand on different lines.
#define SCOPED_TRACE(message) \
    const ::testing::ScopedTrace CASERUNNER_GTEST_CONCAT_(caserunner_gtest_trace_, __LINE__)(__FILE__, __LINE__, (message))

// Fails to compile unless T1 and T2 are one type.
namespace testing {
template <class T1, class T2>
constexpr bool StaticAssertTypeEq() noexcept {
    // Depends on the template's arguments, so it is checked only when the function is
    // instantiated. A call inside a template that nobody instantiates therefore checks nothing.
    static_assert(std::is_same_v<T1, T2>, "T1 and T2 are not the same type");
    return true;
}
}  // namespace testing

// --- reading what the code under test prints -------------------------------------------
// As GoogleTest's own: from Capture* on, what goes to descriptor 1 (or 2)
// is kept in a file, and GetCaptured* gives it back and restores the
// descriptor. What the calling test's threads print through the streams
// is kept too, whether or not the runner captures the test's output.
namespace testing {
namespace internal {
void CaptureStdout();
void CaptureStderr();
// Call it before any assertion that may return early; a fatal one between the two calls would
// leave descriptor 1 pointing at the file.
std::string GetCapturedStdout();
std::string GetCapturedStderr();
}  // namespace internal
}  // namespace testing

// --- flags in code --------------------------------------------------------------------
#define GTEST_FLAG(name) ::testing::FLAGS_gtest_##name
#define GTEST_FLAG_GET(name) ::testing::FLAGS_gtest_##name
// The cast to void discards the assignment's result, so the macro works as a statement and not as
// a value.
#define GTEST_FLAG_SET(name, value) (void)(::testing::FLAGS_gtest_##name = value)

#include "gtest/gtest-param-test.h"
#include "gtest/gtest-typed-test.h"
#include "gtest/gtest_prod.h"
