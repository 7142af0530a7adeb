// Declaring cases with the public header: what each option records, where
// the name is said to stand, the registry, and the checks' shown values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <ostream>
#include <vector>

#include "caserunner/cases.hpp"

namespace {

// These declarations are data for the tests below, never run.
constexpr std::uint32_t kPlainLine = __LINE__ + 1;
RUNNER_CASE(plain_case) {}
RUNNER_CASE(ignored_case, caserunner::ignore) {}
RUNNER_CASE(ignored_with_reason, caserunner::ignore("needs network"), caserunner::kind::integration) {}
RUNNER_CASE(aborting_case, caserunner::should_panic) {}
RUNNER_CASE(aborting_with_text, caserunner::should_panic("needle"), caserunner::kind::doc) {}
void shared_body() {}
RUNNER_CASE_FUNCTION(shared_body, caserunner::named("odd \"name\" with::colons"));
RUNNER_CASE_FUNCTION(shared_body, caserunner::named("another name"), caserunner::kind::unknown);
#define MY_CASE(NAME) RUNNER_CASE_AS(MY_CASE, (caserunner::kind::integration), NAME)
MY_CASE(wrapped_case) {}
#undef MY_CASE

// Follows the registry's linked list from first() until next() gives null and copies each
// descriptor out. Callers should not lean on the order of the result; find() below picks by line
// for that reason.
std::vector<caserunner::CaseDescriptor> registered() {
    std::vector<caserunner::CaseDescriptor> all;
    for (const caserunner::Registration* r = caserunner::Registration::first(); r != nullptr; r = r->next())
        all.push_back(r->descriptor());
    return all;
}

// Looks a case up by its recorded name and throws when there is none, which GoogleTest reports as
// a failure of the calling test. The returned reference points into the static vector, so it stays
// valid for the rest of the program.
const caserunner::CaseDescriptor& find(std::string_view name) {
    static const std::vector<caserunner::CaseDescriptor> all = registered();
    // The first declared, where a name is declared twice.
    const caserunner::CaseDescriptor* first = nullptr;
    // "another name" is declared twice in this file, first with kind::unknown and later with no
    // kind. Taking the smaller start_line yields the first one whatever the registry's order, and
    // the Unknown row in the options test depends on that.
    for (const caserunner::CaseDescriptor& d : all)
        if (d.name == name && (first == nullptr || d.start_line < first->start_line)) first = &d;
    if (first == nullptr) throw std::runtime_error("no case named " + std::string(name));
    return *first;
}

TEST(Declare, OptionsLandInTheDescriptor) {
    using caserunner::CaseKind;
    using Mode = caserunner::ShouldPanic::Mode;
    // One expected descriptor: the fields follow the options a declaration can carry, with reason
    // and expected kept apart because one belongs to ignore and the other to should_panic.
    struct Row {
        std::string_view name;
        bool ignore;
        std::optional<std::string_view> reason;
        Mode mode;
        std::string_view expected;
        CaseKind kind;
    };
    // The rows pair each option's bare form with its form that carries text. A plain ignore has no
    // reason at all, while ignore("needs network") has one; should_panic alone gives Mode::Yes,
    // and with "needle" it gives Mode::YesWithMessage. A case that names no kind is a Unit case.
    const Row rows[] = {
        {"plain_case", false, std::nullopt, Mode::No, "", CaseKind::Unit},
        {"ignored_case", true, std::nullopt, Mode::No, "", CaseKind::Unit},
        {"ignored_with_reason", true, "needs network", Mode::No, "", CaseKind::Integration},
        {"aborting_case", false, std::nullopt, Mode::Yes, "", CaseKind::Unit},
        {"aborting_with_text", false, std::nullopt, Mode::YesWithMessage, "needle", CaseKind::Doc},
        {"odd \"name\" with::colons", false, std::nullopt, Mode::No, "", CaseKind::Unit},
        {"another name", false, std::nullopt, Mode::No, "", CaseKind::Unknown},
        {"wrapped_case", false, std::nullopt, Mode::No, "", CaseKind::Integration},
    };
    for (const Row& row : rows) {
        const caserunner::CaseDescriptor& d = find(row.name);
        EXPECT_EQ(d.ignore, row.ignore) << row.name;
        EXPECT_EQ(d.ignore_message, row.reason) << row.name;
        EXPECT_EQ(d.should_panic.mode, row.mode) << row.name;
        EXPECT_EQ(d.should_panic.expected, row.expected) << row.name;
        EXPECT_EQ(d.kind, row.kind) << row.name;
        // The path is expected in this short form, relative to the project's top directory, so the
        // build has to hand it to the macros that way.
        EXPECT_EQ(d.source_path, "tests/declare_test.cpp") << row.name;
        EXPECT_TRUE(d.entry.run_case != nullptr && !d.entry.is_benchmark()) << row.name;
    }
}

// The recorded line and column are those of the name (or of the function a
// caserunner::named case runs) as written, whichever macro declared it.
TEST(Declare, PositionsPointAtTheWrittenName) {
    struct Row {
        std::string_view name;
        std::uint32_t line;
        std::uint32_t column;
    };
    // Columns count from 1. "RUNNER_CASE(" is 12 characters, so the name starts at 13;
    // "RUNNER_CASE_FUNCTION(" is 21, giving 22; "MY_CASE(" is 8, giving 9. The line offsets count
    // down from plain_case, so a line added or removed among those declarations, even a comment,
    // means adjusting the offsets here and in the death test.
    const Row rows[] = {
        {"plain_case", kPlainLine, 13},
        {"ignored_with_reason", kPlainLine + 2, 13},
        {"odd \"name\" with::colons", kPlainLine + 6, 22},
        {"wrapped_case", kPlainLine + 9, 9},
    };
    for (const Row& row : rows) {
        const caserunner::CaseDescriptor& d = find(row.name);
        EXPECT_EQ(d.start_line, row.line) << row.name;
        EXPECT_EQ(d.end_line, row.line) << row.name;
        EXPECT_EQ(d.start_col, row.column) << row.name;
        // The width is the length of the case's name, not of the function written there. For the
        // odd name that is 23 columns, though shared_body takes up 11.
        EXPECT_EQ(d.end_col - d.start_col, d.name.size()) << row.name;
    }
}

TEST(Declare, EveryDeclarationRegistersOnceAndRuns) {
    const std::vector<caserunner::CaseDescriptor> all = registered();
    EXPECT_EQ(all.size(), 9u);  // the eight above and the duplicate below
    // Calls each entry directly, so ignore and should_panic play no part here. The bodies are
    // empty, and an empty optional is the answer of a case that ended normally.
    for (const caserunner::CaseDescriptor& d : all) EXPECT_EQ(d.entry.run_case(), std::nullopt) << d.name;
}

// Two cases of one name end the run before it starts, naming both places.
constexpr std::uint32_t kDuplicateLine = __LINE__ + 1;
RUNNER_CASE_FUNCTION(shared_body, caserunner::named("another name"));

// EXPECT_EXIT runs the call in a child process, so the exit with status 101 does not end this test
// program. The matcher compares the child's whole error output, so one extra line would fail it.
TEST(DeclareDeathTest, TwoCasesOfOneNameAreAnError) {
    char program[] = "declare_tests";
    // Ends with a null pointer, as the argv given to main does, and holds the program name alone
    // so that no filter or option is in play.
    char* argv[] = {program, nullptr};
    const std::string expected = "error: two cases are named \"another name\": at tests/declare_test.cpp:" +
                                 std::to_string(kPlainLine + 7) + ":22 and at tests/declare_test.cpp:" +
                                 std::to_string(kDuplicateLine) + ":22\n";
    EXPECT_EXIT(caserunner::run_registered_cases(1, argv), testing::ExitedWithCode(101), testing::Eq(expected));
}

// Point, Streamed and Opaque stand for three ways a type can be shown: through its own show_value,
// through operator<<, and through neither. The equality operators let check_eq compare them.
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
void show_value(std::string& out, const Point& p) { out += "Point(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

struct Streamed {
    int n = 0;
    bool operator==(const Streamed&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const Streamed& s) { return stream << "streamed " << s.n; }

struct Opaque {
    bool operator==(const Opaque&) const = default;
};

TEST(Check, ValuesAreShownByType) {
    // The input's four characters become eight: the quote and the newline each gain a backslash,
    // and a pair of quotes goes round the whole.
    EXPECT_EQ(caserunner::shown(std::string("a\"b\n")), "\"a\\\"b\\n\"");
    EXPECT_EQ(caserunner::shown(std::string_view("x")), "\"x\"");
    EXPECT_EQ(caserunner::shown("lit"), "\"lit\"");
    EXPECT_EQ(caserunner::shown('q'), "\"q\"");
    EXPECT_EQ(caserunner::shown(true), "true");
    EXPECT_EQ(caserunner::shown(-42), "-42");
    // The largest 64-bit unsigned value, which would come out as -1 if it passed through a signed
    // type on the way.
    EXPECT_EQ(caserunner::shown(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(caserunner::shown(2.5), "2.5");
    EXPECT_EQ(caserunner::shown(std::optional<int>()), "None");
    EXPECT_EQ(caserunner::shown(std::optional<std::string>("s")), "Some(\"s\")");
    EXPECT_EQ(caserunner::shown(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(caserunner::shown(std::list<int>{}), "[]");
    EXPECT_EQ(caserunner::shown(Point{1, 2}), "Point(1, 2)");
    EXPECT_EQ(caserunner::shown(Streamed{7}), "streamed 7");
    EXPECT_EQ(caserunner::shown(Opaque{}), "<value>");
}

// Runs one check and turns its outcome into text: the message of the Abort it throws, or a fixed
// marker when it returns. The parameter is a plain function pointer, so the lambdas passed in
// can't capture anything.
std::string failure_of(void (*check)()) {
    try {
        check();
    } catch (const caserunner::support::Abort& abort) {
        return abort.message();
    }
    return "(no abort)";
}

TEST(Check, FailureTextsShowBothSides) {
    EXPECT_EQ(failure_of([] { caserunner::check_eq(std::size_t{4}, 3); }),
              "assertion `left == right` failed\n  left: 4\n right: 3");
    // The braces on the right take the type of the left side, so {1, 3} becomes a Point and is
    // shown as one.
    EXPECT_EQ(failure_of([] { caserunner::check_eq(Point{1, 2}, {1, 3}); }),
              "assertion `left == right` failed\n  left: Point(1, 2)\n right: Point(1, 3)");
    // The literal is converted to the left side's optional string before comparing, so it is shown
    // as Some("x").
    EXPECT_EQ(failure_of([] { caserunner::check_eq(std::optional<std::string>(), "x"); }),
              "assertion `left == right` failed\n  left: None\n right: Some(\"x\")");
    // CHECK shows the source text of its condition, not the values in it.
    EXPECT_EQ(failure_of([] { CHECK(1 + 1 == 3); }), "assertion failed: 1 + 1 == 3");
    EXPECT_EQ(failure_of([] { CHECK(2 > 1); }), "(no abort)");
}

}  // namespace
