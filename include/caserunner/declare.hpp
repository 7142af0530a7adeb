#pragma once
// Declaring cases in a few lines:
//
//   RUNNER_CASE(adds_up) { caserunner::check_eq(1 + 1, 2); }
//   RUNNER_CASE(needs_network, caserunner::ignore("needs network")) { ... }
//   RUNNER_CASE(rejects_zero, caserunner::should_panic("zero")) { ... }
//   RUNNER_CASE(whole_flow, caserunner::kind::integration) { ... }
//   RUNNER_CASE_FUNCTION(existing_function, caserunner::named("a::b::c"));
//
// The library records where each case is declared (file, line, and the
// column of its name). A declaration is constant data plus one list link
// made while the program starts: no allocation. run_registered_cases then
// runs every registered case in ascending byte order of names.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "caserunner/case.hpp"
#include "caserunner/support/source_location.hpp"

namespace caserunner {

// --- what a declaration may add after the name ----------------------------------
struct IgnoreOption {
    std::optional<std::string_view> reason;
    constexpr IgnoreOption operator()(std::string_view why) const { return {why}; }
};
// caserunner::ignore, or caserunner::ignore("reason"): listed, not run unless asked.
inline constexpr IgnoreOption ignore{};

struct ShouldPanicOption {
    ShouldPanic expectation = ShouldPanic::yes();
    constexpr ShouldPanicOption operator()(std::string_view expected) const {
        return {ShouldPanic::with_message(expected)};
    }
};
// caserunner::should_panic, or caserunner::should_panic("text"): the case passes only
// when it aborts (with a message containing the text).
inline constexpr ShouldPanicOption should_panic{};

struct KindOption {
    CaseKind value;
};
namespace kind {
inline constexpr KindOption unit{CaseKind::Unit};  // the default
inline constexpr KindOption integration{CaseKind::Integration};
inline constexpr KindOption doc{CaseKind::Doc};
inline constexpr KindOption unknown{CaseKind::Unknown};
}  // namespace kind

// caserunner::named("text"): the case's name when it is not a C++ identifier.
struct NameOption {
    std::string_view text;
};
constexpr NameOption named(std::string_view text) { return {text}; }

// Every process-wide registration, linked while the program starts.
class Registration {
public:
    explicit Registration(const CaseDescriptor& descriptor) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    const CaseDescriptor& descriptor() const noexcept { return descriptor_; }
    const Registration* next() const noexcept { return next_; }
    static const Registration* first() noexcept;

private:
    const CaseDescriptor& descriptor_;
    const Registration* next_;
};

// Runs the registered cases under the runner's options; returns 0 when the
// run succeeded and ends the process with status 101 otherwise.
int run_registered_cases(int argc, char** argv);

namespace detail {

constexpr void apply(CaseDescriptor& d, IgnoreOption option) {
    d.ignore = true;
    d.ignore_message = option.reason;
}
constexpr void apply(CaseDescriptor& d, ShouldPanicOption option) { d.should_panic = option.expectation; }
constexpr void apply(CaseDescriptor& d, KindOption option) { d.kind = option.value; }
constexpr void apply(CaseDescriptor& d, NameOption option) { d.name = option.text; }

constexpr std::uint32_t text_length(const char* text) {
    return static_cast<std::uint32_t>(std::string_view(text).size());
}

// Compilers place a location taken inside a macro either at the start of the
// outermost macro invocation or at its closing parenthesis. This probe, with
// its invocation starting at column 1 and closing at column 22, tells which.
#define RUNNER_DETAIL_PROBE(X) ::caserunner::support::SourceLocation::current()
inline constexpr std::uint32_t kProbeColumn =
RUNNER_DETAIL_PROBE(x).column();
#undef RUNNER_DETAIL_PROBE
inline constexpr bool kLocatedAtInvocationStart = kProbeColumn == 1;
inline constexpr bool kLocatedAtInvocationEnd = kProbeColumn == 22;

// The column of the declared name in `MACRO(NAME, ARGS)`, written without
// blanks before NAME, from the location the compiler gives the invocation.
constexpr std::uint32_t name_column(std::uint32_t column, const char* macro, const char* name, const char* rest) {
    if constexpr (kLocatedAtInvocationStart) {
        return column + text_length(macro) + 1;
    } else if constexpr (kLocatedAtInvocationEnd) {
        const std::uint32_t tail = text_length(rest) == 0 ? 0 : text_length(rest) + 2;  // ", " + rest
        const std::uint32_t back = text_length(name) + tail;
        return column > back ? column - back : 1;
    } else {
        return column;
    }
}

// `fixed` holds a wrapper macro's own options, applied before the ones
// written at the declaration.
template <class... Fixed, class... Options>
constexpr CaseDescriptor describe(const char* name, support::SourceLocation where, std::uint32_t column,
                                  CaseEntry entry, std::tuple<Fixed...> fixed, Options... options) {
    CaseDescriptor d;
    d.name = name;
    d.source_path = where.file_name();
    d.start_line = d.end_line = static_cast<std::uint32_t>(where.line());
    d.kind = CaseKind::Unit;
    d.entry = entry;
    std::apply([&d](auto... option) { (apply(d, option), ...); }, fixed);
    (apply(d, options), ...);
    d.start_col = column;
    d.end_col = column + static_cast<std::uint32_t>(d.name.size());
    return d;
}

}  // namespace detail
}  // namespace caserunner

#define RUNNER_DETAIL_JOIN2(A, B) A##B
#define RUNNER_DETAIL_JOIN(A, B) RUNNER_DETAIL_JOIN2(A, B)

// The constant descriptor a declaration with this ID makes; a table of your
// own may list these in place of registration.
#define RUNNER_CASE_DESCRIPTOR(ID) RUNNER_DETAIL_JOIN(runner_case_descriptor_, ID)

#define RUNNER_DETAIL_EXPAND(...) __VA_ARGS__

// The building block of the declaration macros. MACRO is the macro written
// at the declaration (for the name's column), FIXED a parenthesized list of
// that macro's own options, FUNCTION a `void()` function, ID unique in the
// file; the options written at the declaration follow.
#define RUNNER_DETAIL_DECLARE(MACRO, FIXED, FUNCTION, ID, ...)                                                \
    constexpr ::caserunner::CaseDescriptor RUNNER_CASE_DESCRIPTOR(ID) = ::caserunner::detail::describe(               \
        #FUNCTION, ::caserunner::support::SourceLocation::current(),                                                      \
        ::caserunner::detail::name_column(::caserunner::support::SourceLocation::current().column(), #MACRO, #FUNCTION,       \
                                      #__VA_ARGS__),                                                          \
        ::caserunner::CaseEntry::of_case(&::caserunner::run_case_entry<FUNCTION>),                                    \
        ::std::make_tuple(RUNNER_DETAIL_EXPAND FIXED) __VA_OPT__(, ) __VA_ARGS__);                            \
    [[maybe_unused]] static const ::caserunner::Registration RUNNER_DETAIL_JOIN(runner_case_registration_, ID){    \
        RUNNER_CASE_DESCRIPTOR(ID)}

// Declares and registers a case whose body follows in braces.
#define RUNNER_CASE(NAME, ...) RUNNER_CASE_AS(RUNNER_CASE, (), NAME, __VA_ARGS__)

// Registers an existing `void()` function as a case, under its own name or a
// caserunner::named one; one function may back several cases, one per line.
#define RUNNER_CASE_FUNCTION(FUNCTION, ...) RUNNER_CASE_FUNCTION_AS(RUNNER_CASE_FUNCTION, (), FUNCTION, __VA_ARGS__)

// The same from a wrapper macro of your own, which passes its own name and
// its fixed options in parentheses, so the recorded column stays on the name
// written after YOUR_MACRO(:
//   #define SLOW_CASE(NAME, ...) RUNNER_CASE_AS(SLOW_CASE, (caserunner::kind::integration), NAME, __VA_ARGS__)
#define RUNNER_CASE_AS(MACRO, FIXED, NAME, ...)                 \
    static void NAME();                                         \
    RUNNER_DETAIL_DECLARE(MACRO, FIXED, NAME, NAME, __VA_ARGS__); \
    static void NAME()
#define RUNNER_CASE_FUNCTION_AS(MACRO, FIXED, FUNCTION, ...) \
    RUNNER_DETAIL_DECLARE(MACRO, FIXED, FUNCTION, RUNNER_DETAIL_JOIN(FUNCTION##_line_, __LINE__), __VA_ARGS__)
