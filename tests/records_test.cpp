// Extraction of the records from hand-made matches: the three extraction
// errors and their messages, and what counts as no command at all.

#include <gtest/gtest.h>

#include "trelk/grammar.hpp"
#include "trelk/records.hpp"
#include "trelk/render.hpp"

namespace {

using trelk::Cli;
using trelk::Commands;
using trelk::LiveCommands;
using caserunner::parser::ErrorKind;
using caserunner::parser::ParseMatches;
using caserunner::parser::Value;

// Built once and only read by the tests, which make their matches from it and its subcommands.
const caserunner::parser::Command kRoot = trelk::build_root_command();

// The top level is searched first, then the commands under live, so a name found at both levels
// yields the top-level one. The name must exist at one of them, as the second result is
// dereferenced directly.
ParseMatches matches_of(std::string_view command_name) {
    const caserunner::parser::Command* command = kRoot.find_subcommand(command_name);
    if (command == nullptr) command = kRoot.find_subcommand("live")->find_subcommand(command_name);
    return ParseMatches(*command);
}

// Puts the error's kind and message into one string, so that a single comparison checks both. A
// success gives "(no error)", which matches none of the expected texts.
template <class T>
std::string error_of(const caserunner::parser::Result<T>& result) {
    if (result) return "(no error)";
    return std::string(caserunner::parser::kind_name(result.error().kind())) + ": " + result.error().message();
}

// Commands and LiveCommands must hold one of their variants, so having none is an error. Cli keeps
// its command as an optional and reports success with an empty one.
TEST(Extraction, MissingSubcommandIsAnErrorForTheUnionsButNotForCli) {
    ParseMatches root(kRoot);
    EXPECT_EQ(error_of(Commands::from_matches(root)),
              "MissingSubcommand: a subcommand is required but one was not provided");
    ParseMatches live(*kRoot.find_subcommand("live"));
    EXPECT_EQ(error_of(LiveCommands::from_matches(live)),
              "MissingSubcommand: a subcommand is required but one was not provided");

    // A fresh object, so that this check does not depend on what the extraction above left behind
    // in root.
    ParseMatches bare(kRoot);
    const auto cli = Cli::from_matches(bare);
    ASSERT_TRUE(cli);
    EXPECT_FALSE(cli->command);
}

TEST(Extraction, AnUnknownSubcommandNameIsInvalidForCommandsAndAbsentForCli) {
    // The command exists only to make matches from. The root grammar does not know it, yet
    // set_subcommand stores it under its name, so the decision falls to the extraction.
    constexpr caserunner::parser::Command frobnicate("frobnicate", "not in the grammar");
    ParseMatches root(kRoot);
    root.set_subcommand("frobnicate", ParseMatches(frobnicate));
    EXPECT_EQ(error_of(Commands::from_matches(root)), "InvalidSubcommand: the subcommand 'frobnicate' wasn't recognized");

    ParseMatches again(kRoot);
    again.set_subcommand("frobnicate", ParseMatches(frobnicate));
    const auto cli = Cli::from_matches(again);
    ASSERT_TRUE(cli);
    EXPECT_FALSE(cli->command);
}

// The name list is known, but a leftover external value keeps it from being accepted, and the
// error is then the same as for an unknown name.
TEST(Extraction, ExternalSubcommandValuesKeepTheVariantFromBeingChosen) {
    ParseMatches root(kRoot);
    ParseMatches list = matches_of("list");
    list.add_external_value("extra");
    root.set_subcommand("list", std::move(list));
    EXPECT_EQ(error_of(Commands::from_matches(root)), "InvalidSubcommand: the subcommand 'list' wasn't recognized");
}

// Fields are read in declaration order and the first absent one ends the extraction. The wrapper
// row that has session_name but lacks gen therefore names gen. An optional field is passed over:
// stop with no values names all, not its optional id. Flags count as missing too, since hand-made
// matches hold just what was added, as the poll row shows with setup.
TEST(Extraction, TheFirstMissingFieldInDeclarationOrderIsNamed) {
    struct Row {
        std::string_view command;
        std::vector<std::pair<std::string_view, Value>> values;
        std::string expected;
    };
    const Row rows[] = {
        {"setup", {{"mode", Value::of_text("wait")}}, "id"},
        {"setup", {{"id", Value::of_text("x")}}, "mode"},
        {"poll", {{"id", Value::of_text("x")}, {"mode", Value::of_text("listen")}}, "setup"},
        {"_psyche-wrapper", {{"self_id", Value::of_text("s")}}, "period"},
        {"_psyche-wrapper",
         {{"self_id", Value::of_text("s")}, {"period", Value::of_u64(1)}, {"session_name", Value::of_text("n")}},
         "gen"},
        {"stop", {}, "all"},
        {"reply", {{"sender", Value::of_text("s")}}, "my_id"},
    };
    for (const Row& row : rows) {
        ParseMatches sub = matches_of(row.command);
        for (const auto& [id, value] : row.values) sub.add_value(id, value);
        ParseMatches root(kRoot);
        // This lookup searches the root alone, unlike matches_of, so each row must name a
        // top-level command.
        root.set_subcommand(kRoot.find_subcommand(row.command)->name, std::move(sub));
        EXPECT_EQ(error_of(Commands::from_matches(root)),
                  "MissingRequiredArgument: the following required argument was not provided: " + row.expected)
            << row.command;
    }
}

TEST(Extraction, LiveErrorsPassThroughAndOptionalFieldsMayBeAbsent) {
    ParseMatches root(kRoot);
    // set_subcommand returns a reference to the stored matches, so a nested level can be filled
    // after it has been attached to its parent.
    ParseMatches& live = root.set_subcommand("live", matches_of("live"));
    ParseMatches& wait = live.set_subcommand("pulse-wait", matches_of("pulse-wait"));
    (void)wait;
    // Cli turns a missing or unknown subcommand into an empty command, but an error from inside a
    // recognized one comes out unchanged, here from two levels down.
    EXPECT_EQ(error_of(Cli::from_matches(root)),
              "MissingRequiredArgument: the following required argument was not provided: seconds");

    ParseMatches root2(kRoot);
    ParseMatches& live2 = root2.set_subcommand("live", matches_of("live"));
    ParseMatches& start = live2.set_subcommand("start", matches_of("start"));
    // Only id is given. The absent period is optional and becomes None instead of an error.
    start.add_value("id", Value::of_text("waffle"));
    const auto cli = Cli::from_matches(root2);
    ASSERT_TRUE(cli);
    EXPECT_EQ(trelk::render(*cli->command), R"(Live { command: Start { id: "waffle", period: None } })");
}

TEST(Extraction, ParseEntryCompletesExtractionErrorsButNotMatchingErrors) {
    // Through the grammar no extraction error arises; a completed one names
    // the root usage, as complete_for does it.
    auto error = caserunner::parser::ParseError::with_message(ErrorKind::MissingSubcommand, "m");
    EXPECT_EQ(error.text(), "error: m\n");
    // Completion changes the error in place: the usage of the given command and the help hint are
    // appended to the message that text() already showed.
    error.complete_for(kRoot);
    EXPECT_EQ(error.text(), "error: m\n\nUsage: trelk [COMMAND]\n\nFor more information, try 'trelk --help'.\n");
}

TEST(Records, ParsedRecordsOwnTheirText) {
    std::vector<std::string> words = {"trelk", "live", "commune", "selfid", "hello"};
    // These views point into the strings of words, so words must keep its elements until parsing
    // is done.
    std::vector<std::string_view> views(words.begin(), words.end());
    auto cli = Cli::parse_command_line(views);
    ASSERT_TRUE(cli);
    // Each string is overwritten with the same number of characters, so its storage stays in
    // place. A record that still pointed into it would render as # signs and fail the comparison
    // below.
    for (auto& w : words) w.assign(w.size(), '#');
    EXPECT_EQ(trelk::render(*cli->command), R"(Live { command: Commune { self_id: "selfid", message: ["hello"] } })");
    const auto* live = cli->command->get_if<Commands::Live>();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->command.is<LiveCommands::Commune>());
}

}  // namespace
