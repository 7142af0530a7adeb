// The general parser services: number reading, UTF-8 repair, suggestions,
// and the definition/access mismatch aborts of ParseMatches.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "caserunner/parser/command.hpp"
#include "caserunner/parser/matches.hpp"
#include "support/number.hpp"
#include "parser/suggest.hpp"
#include "caserunner/support/text.hpp"
#include "caserunner/support/abort.hpp"

namespace {

using caserunner::support::NumberError;
using caserunner::support::read_decimal;

// The limit in max is inclusive: 4294967295 passes under the 32-bit limit and 4294967296 gives
// TooLarge. A single leading plus is skipped, but a plus with nothing after it counts as Empty,
// just like no text at all, while a second plus is an InvalidDigit.
TEST(ReadDecimal, AcceptsDigitsWithOptionalPlus) {
    struct Row {
        const char* text;
        std::uint64_t max;
        std::uint64_t value;
        NumberError error;
    };
    constexpr std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
    const Row rows[] = {
        {"0", u64, 0, NumberError::None},
        {"300", u64, 300, NumberError::None},
        {"+7", u64, 7, NumberError::None},
        {"007", u64, 7, NumberError::None},
        {"18446744073709551615", u64, u64, NumberError::None},
        {"18446744073709551616", u64, 0, NumberError::TooLarge},
        {"4294967295", u32, u32, NumberError::None},
        {"4294967296", u32, 0, NumberError::TooLarge},
        {"", u64, 0, NumberError::Empty},
        {"+", u64, 0, NumberError::Empty},
        {"-1", u64, 0, NumberError::InvalidDigit},
        {"++1", u64, 0, NumberError::InvalidDigit},
        {" 1", u64, 0, NumberError::InvalidDigit},
        {"1 ", u64, 0, NumberError::InvalidDigit},
        {"0x10", u64, 0, NumberError::InvalidDigit},
        {"1.0", u64, 0, NumberError::InvalidDigit},
        {"abc", u64, 0, NumberError::InvalidDigit},
        // The first problem met while reading left to right is the one reported.
        {"99999999999999999999x", u64, 0, NumberError::TooLarge},
    };
    for (const Row& row : rows) {
        // Both fields are compared on each row, so a failing read must also leave value at 0 and
        // not at the part read so far.
        const auto number = read_decimal(row.text, row.max);
        EXPECT_EQ(number.error, row.error) << row.text;
        EXPECT_EQ(number.value, row.value) << row.text;
    }
}

// Bytes that could still begin a valid character collapse into one replacement, while a byte that
// cannot continue the one before it is counted on its own. So E2 82 gives one replacement, but ED
// A0 80 gives three, because A0 may not follow ED.
TEST(Utf8, EachMaximalIllFormedSubpartBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    // Where a letter follows a hex escape the literal is split in two, as in "\x98" "a": the
    // escape takes in every hex digit after it and would swallow the a.
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF\xFE", r + r},
        {"a\xE2\x82", "a" + r},                  // truncated three-byte sequence
        {"\xF0\x9F\x98" "a", r + "a"},           // truncated four-byte sequence
        {"\xED\xA0\x80", r + r + r},             // a surrogate is not a sub-part
        {"\xC0\xAF", r + r},                     // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},     // above U+10FFFF
        {"bad \xFF\xFE bytes\n", "bad " + r + r + " bytes\n"},
    };
    for (const auto& [input, expected] : rows) {
        EXPECT_EQ(caserunner::support::to_valid_utf8(input), expected) << input;
        // Text is valid exactly when the repair leaves it unchanged, so the same table checks both
        // functions.
        EXPECT_EQ(caserunner::support::is_valid_utf8(input), input == expected) << input;
    }
}

// A word can earn a suggestion in two ways: by few edits, or by being the beginning of a single
// name. The word cleanup lacks eight characters of cleanup-session, far too many edits for
// closeness, and is matched by the second way.
TEST(Suggest, OffersTheClosestNameOnlyWhenClose) {
    // Both live and list begin with li, so that word has no single name to complete to either.
    constexpr std::string_view names[] = {"setup", "poll", "send", "stop", "cleanup-session", "live", "list"};
    const std::pair<std::string_view, std::optional<std::string_view>> rows[] = {
        {"sned", "send"},             // swapped letters
        {"pol", "poll"},              // one missing
        {"setpu", "setup"},           //
        {"cleanup", "cleanup-session"},  // the beginning of exactly one name
        {"foobar", std::nullopt},
        {"x", std::nullopt},
        {"li", std::nullopt},         // too short to be the beginning of a name
    };
    for (const auto& [word, expected] : rows) EXPECT_EQ(caserunner::parser::closest_name(word, names), expected) << word;
    // Three edits: k becomes s, e becomes i, and g is added.
    EXPECT_EQ(caserunner::parser::edit_distance("kitten", "sitting"), 3u);
    // Two neighbouring letters that change places cost one edit, not two substitutions, which
    // keeps sned close to send.
    EXPECT_EQ(caserunner::parser::edit_distance("ab", "ba"), 1u);
}

// A small declared command for hand-made matches.
constexpr caserunner::parser::Arg probe_args[] = {
    caserunner::parser::Arg::positional("name").value_named("NAME").required(),
    caserunner::parser::Arg::option("count", "count").typed(caserunner::parser::ValueType::U64),
    caserunner::parser::Arg::flag("all", "all"),
};
// The group Probe covers the ids of all three arguments, so a value for count alone makes the
// group present. As probe_args is also a template argument here, it has to keep static storage and
// cannot become a local array.
constexpr auto probe = caserunner::parser::Command("probe", "A probe").with_args(probe_args).with_group("Probe", caserunner::parser::ids_of<probe_args>);

// A normal return yields "(no abort)", so an access that fails to abort shows up as a text
// mismatch. Exceptions other than Abort pass through to the test framework.
std::string abort_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const caserunner::support::Abort& abort) {
        return abort.message();
    }
    return "(no abort)";
}

// The message names the type asked for first and the declared type second.
TEST(ParseMatches, MismatchedAccessAbortsWithTheExactMessage) {
    caserunner::parser::ParseMatches matches(probe);
    matches.add_value("name", caserunner::parser::Value::of_text("x"));
    EXPECT_EQ(abort_message([&] { (void)matches.take_value<std::uint64_t>("name"); }),
              "Mismatch between definition and access of `name`. Could not downcast to std::uint64_t, need to "
              "downcast to std::string\n");
    // No value was added for count, yet the access aborts: the type is checked against the
    // declaration, not against a stored value.
    EXPECT_EQ(abort_message([&] { (void)matches.take_values<std::string>("count"); }),
              "Mismatch between definition and access of `count`. Could not downcast to std::string, need to "
              "downcast to std::uint64_t\n");
    // The argument's id is all; with the dashes it is the spelling typed on the command line,
    // which is no id. Both accessors must give this same text.
    const std::string unknown =
        "Mismatch between definition and access of `--all`. Unknown argument or group id.  Make sure you are "
        "using the argument id and not the short or long flags\n";
    EXPECT_EQ(abort_message([&] { (void)matches.take_value<bool>("--all"); }), unknown);
    EXPECT_EQ(abort_message([&] { (void)matches.has_entry("--all"); }), unknown);
}

TEST(ParseMatches, AbortCarriesTheCallSite) {
    caserunner::parser::ParseMatches matches(probe);
    // The call that aborts must stay exactly two lines below this one, or the expected line number
    // is wrong.
    const int line = __LINE__ + 2;
    try {
        (void)matches.take_value<bool>("nope");
    } catch (const caserunner::support::Abort& abort) {
        EXPECT_EQ(abort.where().line(), static_cast<unsigned>(line));
        // The path is compared whole, so moving this file or changing the path form the build
        // records breaks the check.
        EXPECT_STREQ(abort.where().file_name(), "tests/parser_test.cpp");
        return;
    }
    FAIL() << "no abort";
}

// Asking for a declared group or for the external id is legal while nothing is stored and answers
// false, where an unknown id would abort.
TEST(ParseMatches, TakesRemoveEntriesAndGroupsAndExternalIdCountAsDeclared) {
    caserunner::parser::ParseMatches matches(probe);
    EXPECT_FALSE(matches.has_entry("Probe"));
    EXPECT_FALSE(matches.has_entry(caserunner::parser::ParseMatches::external_id));
    matches.add_value("count", caserunner::parser::Value::of_u64(5));
    EXPECT_TRUE(matches.has_entry("Probe"));
    EXPECT_EQ(matches.take_value<std::uint64_t>("count"), 5u);
    // The first take removed the entry. A second take of a declared id gives nullopt and does not
    // abort, and the group, left without members, is absent again.
    EXPECT_EQ(matches.take_value<std::uint64_t>("count"), std::nullopt);
    EXPECT_FALSE(matches.has_entry("Probe"));
    matches.add_external_value("extra");
    EXPECT_TRUE(matches.has_entry(caserunner::parser::ParseMatches::external_id));
    EXPECT_EQ(matches.take_values<std::string>(""), std::vector<std::string>{"extra"});
}

}  // namespace
