#pragma once
// The platform macros and helper macros of GoogleTest's own headers that
// test code and the helpers of libraries use: what this platform has
// (GTEST_HAS_*, GTEST_OS_*), the building blocks of assertions of one's own
// (GTEST_NONFATAL_FAILURE_, GTEST_MESSAGE_AT_, GTEST_AMBIGUOUS_ELSE_BLOCKER_
// ...), and the class and flag helpers.

#include <cstdlib>
#include <iostream>

#define GTEST_OS_LINUX 1
#define GTEST_HAS_DEATH_TEST 1
#define GTEST_HAS_PARAM_TEST 1
#define GTEST_HAS_TYPED_TEST 1
#define GTEST_HAS_TYPED_TEST_P 1
#define GTEST_HAS_COMBINE 1
#define GTEST_HAS_STD_WSTRING 1
#define GTEST_HAS_PTHREAD 1
#define GTEST_IS_THREADSAFE 1
#define GTEST_HAS_STREAM_REDIRECTION 1
#define GTEST_HAS_POSIX_RE 1
#define GTEST_USES_POSIX_RE 1
#define GTEST_HAS_FILE_SYSTEM 1
#define GTEST_HAS_CXXABI_H_ 1
#define GTEST_LANG_CXX11 1
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define GTEST_HAS_EXCEPTIONS 1
#else
#define GTEST_HAS_EXCEPTIONS 0
#endif
#if defined(__cpp_rtti) || defined(__GXX_RTTI)
#define GTEST_HAS_RTTI 1
#else
#define GTEST_HAS_RTTI 0
#endif

#define GTEST_NAME_ "Google Test"
#define GTEST_FLAG_PREFIX_ "gtest_"
#define GTEST_FLAG_PREFIX_DASH_ "gtest-"
#define GTEST_FLAG_PREFIX_UPPER_ "GTEST_"

#define GTEST_API_
#define GTEST_ATTRIBUTE_UNUSED_ __attribute__((unused))
#define GTEST_MUST_USE_RESULT_ __attribute__((warn_unused_result))
#define GTEST_NO_INLINE_ __attribute__((noinline))
#define GTEST_NO_TAIL_CALL_
#define GTEST_LOCK_EXCLUDED_(locks)
#define GTEST_INTENTIONAL_CONST_COND_PUSH_()
#define GTEST_INTENTIONAL_CONST_COND_POP_()
#define GTEST_DISABLE_MSC_WARNINGS_PUSH_(warnings)
#define GTEST_DISABLE_MSC_WARNINGS_POP_()
#define GTEST_DISABLE_MSC_DEPRECATED_PUSH_()
#define GTEST_DISABLE_MSC_DEPRECATED_POP_()

#define GTEST_DISALLOW_ASSIGN_(type) type& operator=(type const&) = delete
#define GTEST_DISALLOW_COPY_AND_ASSIGN_(type) \
    type(type const&) = delete;               \
    type& operator=(type const&) = delete
#define GTEST_DISALLOW_MOVE_ASSIGN_(type) type& operator=(type&&) noexcept = delete
#define GTEST_DISALLOW_MOVE_AND_ASSIGN_(type) \
    type(type&&) noexcept = delete;           \
    type& operator=(type&&) noexcept = delete

// One statement that an `if`/`else` around a macro cannot capture.
#define GTEST_AMBIGUOUS_ELSE_BLOCKER_ \
    switch (0)                        \
    case 0:                           \
    default:
#define GTEST_CONCAT_TOKEN_IMPL_(a, b) a##b
#define GTEST_CONCAT_TOKEN_(a, b) GTEST_CONCAT_TOKEN_IMPL_(a, b)
#define GTEST_STRINGIFY_HELPER_(name, ...) #name
#define GTEST_STRINGIFY_(...) GTEST_STRINGIFY_HELPER_(__VA_ARGS__, )

namespace testing {
namespace internal {
// Opaque to the compiler's reachability warnings.
bool AlwaysTrue();
inline bool AlwaysFalse() { return !AlwaysTrue(); }
}  // namespace internal
}  // namespace testing

#define GTEST_SUPPRESS_UNREACHABLE_CODE_WARNING_BELOW_(statement) \
    if (::testing::internal::AlwaysTrue()) {                      \
        statement;                                                \
    } else /* NOLINT */                                           \
        static_assert(true, "")

// A fatal check of the test framework's own: prints and aborts.
#define GTEST_CHECK_(condition)                                                                     \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                   \
    if (condition)                                                                                  \
        ;                                                                                           \
    else                                                                                            \
        ::testing::internal::FatalCheck(__FILE__, __LINE__).stream() << "Condition " #condition " failed. "
#define GTEST_LOG_(severity) \
    ::testing::internal::LogLine(#severity, __FILE__, __LINE__).stream()

namespace testing {
namespace internal {
// One line on standard error, "[severity file:line] text"; FATAL aborts.
class LogLine {
public:
    LogLine(const char* severity, const char* file, int line);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    std::ostream& stream() { return std::cerr; }

private:
    bool fatal_;
};
class FatalCheck : public LogLine {
public:
    FatalCheck(const char* file, int line) : LogLine("FATAL", file, line) {}
};
}  // namespace internal
}  // namespace testing

#define GTEST_DECLARE_bool_(name) \
    namespace testing {           \
    extern bool FLAGS_gtest_##name; \
    }                             \
    static_assert(true, "")
#define GTEST_DECLARE_int32_(name)          \
    namespace testing {                     \
    extern std::int32_t FLAGS_gtest_##name; \
    }                                       \
    static_assert(true, "")
#define GTEST_DECLARE_string_(name)        \
    namespace testing {                    \
    extern std::string FLAGS_gtest_##name; \
    }                                      \
    static_assert(true, "")
