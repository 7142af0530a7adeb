#pragma once
// Declaring cases in a few lines:
//
//   RUNNER_CASE(adds_up) { caserunner::check_eq(1 + 1, 2); }
//   RUNNER_CASE(needs_network, caserunner::ignore("needs network")) { ... }
//   RUNNER_CASE(rejects_zero, caserunner::should_panic("zero")) { ... }
//   RUNNER_CASE(whole_flow, caserunner::kind::integration) { ... }
//   RUNNER_CASE_FUNCTION(existing_function, caserunner::named("a::b::c"));
//   RUNNER_FIXTURE_CASE(writes_a_file, TempDir) { fixture.write("x"); }
//   RUNNER_TABLE_CASE(counts_words, kRows, const Row& row) { ... row ... }
//
// The library records where each case is declared (file, line, and the
// column of its name). A declaration is constant data plus one list link
// made while the program starts: no allocation. run_registered_cases then
// runs every registered case in ascending byte order of names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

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
        return {expectation.with_message_too(expected)};
    }
};
// caserunner::should_panic, or caserunner::should_panic("text"): the case passes only
// when it aborts (with a message containing the text).
inline constexpr ShouldPanicOption should_panic{};

namespace detail {
// Whether the exception being handled is an E (or derived from it): called
// inside the runner's handler.
template <class E>
bool handled_exception_is() noexcept {
    try {
        throw;
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace detail

// caserunner::should_panic_as<E>, or caserunner::should_panic_as<E>("text"): the
// case passes only when it throws an E or a type derived from it (with the
// text in its message).
template <class E>
inline constexpr ShouldPanicOption should_panic_as{ShouldPanic::of_type(&detail::handled_exception_is<E>, &typeid(E))};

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

// A fixture case: the fixture is made on the case's thread before the body
// and destroyed after it, whatever the outcome; an abort in either is the
// case's failure (a destructor that checks must be noexcept(false)).
template <class Fixture, void (*Body)(Fixture&)>
std::optional<std::string> run_fixture_case_entry() {
    Fixture fixture;
    Body(fixture);
    return std::nullopt;
}

// --- table-driven cases: one case per row, named BASE::LABEL ------------------------

// The name of row I, built at compile time into constant storage.
template <const auto& Base, const auto& Table, std::size_t I>
struct TableRowName {
    static constexpr std::string_view base{Base, sizeof(Base) - 1};
    static constexpr std::string_view label{Table[I].label};
    static constexpr std::array<char, base.size() + 2 + label.size()> text = [] {
        std::array<char, base.size() + 2 + label.size()> out{};
        std::size_t n = 0;
        for (const char c : base) out[n++] = c;
        out[n++] = ':';
        out[n++] = ':';
        for (const char c : label) out[n++] = c;
        return out;
    }();
    static constexpr std::string_view value{text.data(), text.size()};
};

template <const auto& Table, std::size_t I, auto Body>
std::optional<std::string> run_table_row() {
    Body(Table[I]);
    return std::nullopt;
}

template <const auto& Base, const auto& Table, auto Body, std::size_t... I>
constexpr std::array<CaseDescriptor, sizeof...(I)> table_descriptors(const CaseDescriptor& shared,
                                                                     std::index_sequence<I...>) {
    const auto row = [&shared](std::string_view name, CaseEntry entry) {
        CaseDescriptor d = shared;
        d.name = name;
        d.end_col = d.start_col + static_cast<std::uint32_t>(name.size());
        d.entry = entry;
        return d;
    };
    return {row(TableRowName<Base, Table, I>::value, CaseEntry::of_case(&run_table_row<Table, I, Body>))...};
}

template <const auto& Base, const auto& Table, auto Body>
constexpr auto table_descriptors(const CaseDescriptor& shared) {
    static_assert(std::size(Table) > 0, "a table case needs a table of at least one row");
    return table_descriptors<Base, Table, Body>(shared, std::make_index_sequence<std::size(Table)>{});
}

// The registrations of a table's rows, linked while the program starts.
template <std::size_t N>
class TableRegistrations {
public:
    explicit TableRegistrations(const std::array<CaseDescriptor, N>& rows) noexcept
        : TableRegistrations(rows, std::make_index_sequence<N>{}) {}

private:
    template <std::size_t... I>
    TableRegistrations(const std::array<CaseDescriptor, N>& rows, std::index_sequence<I...>) noexcept
        : links_{Registration(rows[I])...} {}
    Registration links_[N];
};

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
#define RUNNER_DETAIL_DECLARE(MACRO, FIXED, FUNCTION, ID, ...)                                             \
    RUNNER_DETAIL_DESCRIBE(MACRO, FIXED, #FUNCTION, #__VA_ARGS__,                                           \
                           ::caserunner::CaseEntry::of_case(&::caserunner::run_case_entry<FUNCTION>), ID, \
                           __VA_ARGS__);                                                                   \
    RUNNER_DETAIL_REGISTER(ID)

// The descriptor alone, for NAME_TEXT (as written after MACRO's parenthesis)
// followed by REST_TEXT (the rest of the invocation, as written).
#define RUNNER_DETAIL_DESCRIBE(MACRO, FIXED, NAME_TEXT, REST_TEXT, ENTRY, ID, ...)                          \
    constexpr ::caserunner::CaseDescriptor RUNNER_CASE_DESCRIPTOR(ID) = ::caserunner::detail::describe(   \
        NAME_TEXT, ::caserunner::support::SourceLocation::current(),                                      \
        ::caserunner::detail::name_column(::caserunner::support::SourceLocation::current().column(),      \
                                          #MACRO, NAME_TEXT, REST_TEXT),                                   \
        ENTRY, ::std::make_tuple(RUNNER_DETAIL_EXPAND FIXED) __VA_OPT__(, ) __VA_ARGS__)
#define RUNNER_DETAIL_REGISTER(ID)                                                                         \
    [[maybe_unused]] static const ::caserunner::Registration RUNNER_DETAIL_JOIN(runner_case_registration_, \
                                                                                ID){RUNNER_CASE_DESCRIPTOR(ID)}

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
    RUNNER_DETAIL_DECLARE(MACRO, FIXED, FUNCTION, RUNNER_DETAIL_JOIN(runner_case_function_, __COUNTER__), __VA_ARGS__)

// Declares a case whose body reaches a fresh FIXTURE as `fixture`: the
// fixture is made (default constructor) before the body on the case's
// thread, under capture, and destroyed after it whatever the outcome; an
// abort in either fails the case.
#define RUNNER_FIXTURE_CASE(NAME, FIXTURE, ...)                                                                 \
    static void NAME(FIXTURE& fixture);                                                                         \
    RUNNER_DETAIL_DESCRIBE(RUNNER_FIXTURE_CASE, (), #NAME, #FIXTURE __VA_OPT__(", " #__VA_ARGS__),              \
                           (::caserunner::CaseEntry::of_case(&::caserunner::detail::run_fixture_case_entry<FIXTURE, NAME>)), \
                           NAME, __VA_ARGS__);                                                                  \
    RUNNER_DETAIL_REGISTER(NAME);                                                                               \
    static void NAME([[maybe_unused]] FIXTURE& fixture)

// Declares one case per row of TABLE, a constexpr array whose rows have a
// `label` (text); the case of a row is named NAME::LABEL, and its body
// reaches the row through ROW, a parameter declaration such as
// `const Row& row`. Two rows of one label are two cases of one name.
#define RUNNER_TABLE_CASE(NAME, TABLE, ROW, ...)                                                                \
    static void NAME(ROW);                                                                                      \
    static constexpr char RUNNER_DETAIL_JOIN(NAME, _runner_table_base)[] = #NAME;                              \
    RUNNER_DETAIL_DESCRIBE(RUNNER_TABLE_CASE, (), #NAME, #TABLE ", " #ROW __VA_OPT__(", " #__VA_ARGS__),       \
                           ::caserunner::CaseEntry{}, NAME, __VA_ARGS__);                                       \
    static constexpr auto RUNNER_DETAIL_JOIN(NAME, _runner_table_rows) =                                       \
        ::caserunner::detail::table_descriptors<RUNNER_DETAIL_JOIN(NAME, _runner_table_base), TABLE, &NAME>(    \
            RUNNER_CASE_DESCRIPTOR(NAME));                                                                      \
    [[maybe_unused]] static const ::caserunner::detail::TableRegistrations<std::size(TABLE)>                   \
        RUNNER_DETAIL_JOIN(NAME, _runner_table_registrations){RUNNER_DETAIL_JOIN(NAME, _runner_table_rows)};    \
    static void NAME(ROW)
