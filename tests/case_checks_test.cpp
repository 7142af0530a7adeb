// The failure messages of the checks the parse cases are written with. No
// real case fails, so each message is provoked here on purpose.

#include <gtest/gtest.h>

#include <functional>

#include "case_checks.hpp"

namespace {

using trelk::Commands;
using trelk::LiveCommands;

// What a provoked failure reported, copied out of the exception so that it can be compared after
// the handler has ended.
struct Caught {
    std::string message;
    unsigned line = 0;
    std::string file;
};

// Runs the check and catches only the abort type of the checks. Another exception passes through
// and fails the surrounding test instead of being mistaken for a check failure.
Caught caught(const std::function<void()>& check) {
    try {
        check();
    } catch (const caserunner::support::Abort& abort) {
        return {abort.message(), abort.where().line(), abort.where().file_name()};
    }
    // A marker rather than an empty message, so a check that wrongly passes gives a readable
    // mismatch. Tests of passing checks compare against the same text.
    return {"(no abort)", 0, ""};
}

TEST(CaseChecks, EqualityMessageRendersBothSidesByFieldType) {
    // A present zero must differ from an absent value; the Some and None wrappers keep the two
    // apart in the message.
    EXPECT_EQ(caught([] { cases::check_eq(std::optional<std::uint64_t>(0), std::nullopt); }).message,
              "assertion `left == right` failed\n  left: Some(0)\n right: None");
    // The same two strings in another order are unequal, and each side is shown in its own order.
    EXPECT_EQ(caught([] { cases::check_eq(std::vector<std::string>{"world", "hello"}, {"hello", "world"}); }).message,
              "assertion `left == right` failed\n  left: [\"world\", \"hello\"]\n right: [\"hello\", \"world\"]");
    // Present but empty is not absent.
    EXPECT_EQ(caught([] { cases::check_eq(std::optional<std::string>(""), std::nullopt); }).message,
              "assertion `left == right` failed\n  left: Some(\"\")\n right: None");
    // The inner quote is escaped in the message, so the end of the value stays recognizable.
    EXPECT_EQ(caught([] { cases::check_eq(std::string("a\"b"), "a"); }).message,
              "assertion `left == right` failed\n  left: \"a\\\"b\"\n right: \"a\"");
    EXPECT_EQ(caught([] { cases::check_eq(std::uint64_t{121}, 120); }).message,
              "assertion `left == right` failed\n  left: 121\n right: 120");
    // A plain value is equal to an optional that holds it, which lets the parse cases leave out
    // the wrapper.
    EXPECT_EQ(caught([] { cases::check_eq(std::optional<std::uint64_t>(300), 300); }).message, "(no abort)");
}

TEST(CaseChecks, ConditionMessageQuotesTheConditionAsWritten) {
    const bool all = true;
    const bool setup = false;
    EXPECT_EQ(caught([&] { CHECK(!all); }).message, "assertion failed: !all");
    EXPECT_EQ(caught([&] { CHECK(setup); }).message, "assertion failed: setup");
    // A Stop record, so the check for List below is false.
    const Commands command = Commands::Stop{std::nullopt, false};
    EXPECT_EQ(caught([&] { CHECK(command.is<Commands::List>()); }).message,
              "assertion failed: command.is<Commands::List>()");
}

TEST(CaseChecks, MismatchMessagesRenderTheWholeCommand) {
    // Live holding Start serves two mismatches: the wrong live variant, where the outer lookup
    // succeeds and the inner one fails, and the wrong top-level variant.
    const Commands start = Commands::Live{LiveCommands::Start{"waffle", std::nullopt}};
    EXPECT_EQ(caught([&] { cases::expect_live_command<LiveCommands::Stop>(start, "expected Live Stop, got "); }).message,
              "expected Live Stop, got Live { command: Start { id: \"waffle\", period: None } }");
    // Here the outer lookup already fails because List is not Live. The abort is the same one, and
    // the text shows List alone.
    EXPECT_EQ(caught([&] { cases::expect_live_command<LiveCommands::Stop>(Commands::List{}, "expected Live Stop, got "); })
                  .message,
              "expected Live Stop, got List");
    EXPECT_EQ(caught([&] { cases::expect_command<Commands::Send>(start, "expected Send, got "); }).message,
              "expected Send, got Live { command: Start { id: \"waffle\", period: None } }");
}

TEST(CaseChecks, AFailedParseIsShownWithTheErrorRendering) {
    // "reboot" is given without its ID, so parsing fails before there is a command to hand back.
    // The message is the fixed prefix followed by the rendered parse error.
    EXPECT_EQ(caught([] { cases::parsed_command({"trelk", "reboot"}); }).message,
              "parse_command_line returned an error: ParseError { kind: MissingRequiredArgument, context: { usage: "
              "\"trelk reboot <ID>\" }, message: \"missing required argument: <ID>\" }");
}

TEST(CaseChecks, AbortsCarryTheCallSiteOfTheCheck) {
    // Must stay directly above the check: the expected number is this line plus one, so even a
    // comment between the two would break the test. The same holds for condition_line below.
    const int line = __LINE__ + 1;
    const Caught c = caught([] { cases::check_eq(std::string("x"), "y"); });
    // The location is a default argument, evaluated where the check is called, so it names the
    // line in this test and not one inside the check's header.
    EXPECT_EQ(c.line, static_cast<unsigned>(line));
    EXPECT_EQ(c.file, "tests/case_checks_test.cpp");
    const int condition_line = __LINE__ + 1;
    EXPECT_EQ(caught([] { CHECK(false); }).line, static_cast<unsigned>(condition_line));
}

}  // namespace
