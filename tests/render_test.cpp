// The one-line rendering of records and the escaping of strings in it.

#include <gtest/gtest.h>

#include "trelk/records.hpp"
#include "trelk/render.hpp"
#include "caserunner/support/text.hpp"

namespace {

using trelk::Commands;
using trelk::LiveCommands;

TEST(Escaping, CharacterTable) {
    // The string with a NUL inside needs its explicit length of 3, because construction from a
    // plain literal would stop at the NUL.
    const std::pair<std::string, std::string> rows[] = {
        {"plain text", R"("plain text")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"\t\n\r", R"("\t\n\r")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"it's", R"("it's")"},
        {"\x1b[0m", R"("\u{1b}[0m")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xC2\x80", R"("\u{80}")"},                  // C1 control
        {"a\xC2\xA0" "b", R"("a\u{a0}b")"},           // no-break space
        {"\xC2\xAD", R"("\u{ad}")"},                  // soft hyphen, a format character
        {"e\xCC\x81", R"("e\u{301}")"},               // combining acute accent
        {"\xE2\x80\x8B", R"("\u{200b}")"},            // zero width space
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},  // line and paragraph separators
        {"\xE3\x80\x80", R"("\u{3000}")"},            // ideographic space
        {"\xEF\xBB\xBF", R"("\u{feff}")"},            // byte order mark
        {"\xEE\x80\x80", R"("\u{e000}")"},            // private use
        {"\xCD\xB8", R"("\u{378}")"},                 // unassigned
        {"\xF3\xA0\x84\x80", R"("\u{e0100}")"},       // variation selector: grapheme extender
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},                 // not UTF-8: repaired, never passed through
    };
    // A failure prints the expected text and not the input, which may hold raw control characters.
    for (const auto& [input, expected] : rows) EXPECT_EQ(caserunner::support::debug_quoted(input), expected) << expected;
    // The rows for unassigned and format characters depend on the version of the character tables.
    // U+0378 would no longer be escaped as unassigned if a later version assigned it, so new
    // tables mean rechecking the rows above.
    EXPECT_EQ(caserunner::support::unicode_version(), "15.0.0");
}

// In the raw string \n and \r are a backslash and a letter each, so equality shows that no real
// line break is left and a record stays on one line.
TEST(Escaping, RenderingNeverHoldsALineBreak) {
    const Commands command = Commands::Setup{"a\"b\\c\nd\re", "x"};
    EXPECT_EQ(trelk::render(command), R"(Setup { id: "a\"b\\c\nd\re", mode: "x" })");
}

// Strings are quoted, numbers and booleans are bare, and optionals show as None or Some(...). A
// record without fields is its name alone, with no braces. The wrapper row uses the largest 64-bit
// and 32-bit unsigned values, which must print in full and not turn negative.
TEST(Rendering, OneExamplePerKindOfField) {
    const std::pair<Commands, std::string> rows[] = {
        {Commands::Setup{"testid", "wait"}, R"(Setup { id: "testid", mode: "wait" })"},
        {Commands::Poll{"myid", "listen", true, true, true, 300},
         R"(Poll { id: "myid", mode: "listen", setup: true, live: true, psyche: true, pulse_interval: Some(300) })"},
        {Commands::Stop{std::nullopt, true}, "Stop { id: None, all: true }"},
        {Commands::CleanupSession{"sess123"}, R"(CleanupSession { session_id: Some("sess123") })"},
        {Commands::Live{LiveCommands::Commune{"selfid", {"hello", "world"}}},
         R"(Live { command: Commune { self_id: "selfid", message: ["hello", "world"] } })"},
        {Commands::Live{LiveCommands::Start{"waffle", std::nullopt}},
         R"(Live { command: Start { id: "waffle", period: None } })"},
        {Commands::Live{LiveCommands::PulseWait{120}}, "Live { command: PulseWait { seconds: 120 } }"},
        {Commands::Live{LiveCommands::List{}}, "Live { command: List }"},
        {Commands::Live{LiveCommands::TimedPulseWait{0, "s", {"x"}}},
         R"(Live { command: TimedPulseWait { sleep_seconds: 0, self_id: "s", message: ["x"] } })"},
        {Commands::PsycheWrapper{"s", 18446744073709551615u, 4294967295u, ""},
         R"(PsycheWrapper { self_id: "s", period: 18446744073709551615, gen: 4294967295, session_name: "" })"},
        {Commands::List{}, "List"},
        {Commands::GsdSetup{}, "GsdSetup"},
        {Commands::SessionResume{}, "SessionResume"},
    };
    for (const auto& [command, expected] : rows) EXPECT_EQ(trelk::render(command), expected);
    // Rendered by itself, a live command has no surrounding Live { command: ... }.
    EXPECT_EQ(trelk::render(LiveCommands{LiveCommands::ListPsyches{}}), "ListPsyches");
}

// Zero and the empty string are values, so they show inside Some(...) and stay distinct from None.
TEST(Rendering, FieldValuesAlone) {
    EXPECT_EQ(trelk::rendered(std::optional<std::uint64_t>{}), "None");
    EXPECT_EQ(trelk::rendered(std::optional<std::uint64_t>{0}), "Some(0)");
    EXPECT_EQ(trelk::rendered(std::optional<std::string>{""}), R"(Some(""))");
    EXPECT_EQ(trelk::rendered(std::vector<std::string>{}), "[]");
    EXPECT_EQ(trelk::rendered(std::vector<std::string>{"x"}), R"(["x"])");
    // The braces fix the argument's type, so these two calls check the 32-bit and the boolean
    // form. A boolean has to come out as a word, not as 0.
    EXPECT_EQ(trelk::rendered(std::uint32_t{7}), "7");
    EXPECT_EQ(trelk::rendered(false), "false");
}

}  // namespace
