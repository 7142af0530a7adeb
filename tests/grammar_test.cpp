// The trelk command line end to end through the parse entry: what each
// command line becomes, which mistakes are caught, and the help and error
// texts the parser services lay out.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "trelk/grammar.hpp"
#include "trelk/records.hpp"
#include "trelk/render.hpp"

namespace {

using trelk::Cli;

// The rendering of the parsed command, or "error: KIND".
std::string outcome(std::vector<std::string_view> words) {
    words.insert(words.begin(), "trelk");
    const auto result = Cli::parse_command_line(words);
    if (!result) return "error: " + std::string(caserunner::parser::kind_name(result.error().kind()));
    if (!result->command) return "(no command)";
    return trelk::render(*result->command);
}

struct Row {
    std::vector<std::string_view> words;
    std::string expected;
};

void check_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        std::string line = "trelk";
        for (auto w : row.words) line += " " + std::string(w);
        EXPECT_EQ(outcome(row.words), row.expected) << line;
    }
}

TEST(Grammar, TopLevelCommands) {
    check_rows({
        {{"setup", "testid"}, R"(Setup { id: "testid", mode: "listen" })"},
        {{"setup", "testid", "wait"}, R"(Setup { id: "testid", mode: "wait" })"},
        {{"poll", "myid"},
         R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, pulse_interval: None })"},
        {{"poll", "myid", "listen", "--setup", "--live", "--psyche", "--pulse-interval", "300"},
         R"(Poll { id: "myid", mode: "listen", setup: true, live: true, psyche: true, pulse_interval: Some(300) })"},
        {{"poll", "--pulse-interval=+0300", "--psyche", "myid"},
         R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: true, pulse_interval: Some(300) })"},
        {{"deliver", "target", "from"}, R"(Deliver { target: "target", from: "from" })"},
        {{"reply", "sender", "myid"}, R"(Reply { sender: "sender", my_id: "myid" })"},
        {{"send", "target", "from"}, R"(Send { target: "target", from: "from" })"},
        {{"ask", "target", "from"}, R"(Send { target: "target", from: "from" })"},
        {{"list"}, "List"},
        {{"stop"}, "Stop { id: None, all: false }"},
        {{"stop", "--all"}, "Stop { id: None, all: true }"},
        {{"stop", "myid"}, R"(Stop { id: Some("myid"), all: false })"},
        {{"stop", "myid", "--all"}, R"(Stop { id: Some("myid"), all: true })"},
        {{"cleanup-session"}, "CleanupSession { session_id: None }"},
        {{"cleanup-session", "sess123"}, R"(CleanupSession { session_id: Some("sess123") })"},
        {{"gsd-setup"}, "GsdSetup"},
        {{"reboot", "myid"}, R"(Reboot { id: "myid" })"},
        {{"signoff", "myid"}, R"(Signoff { id: "myid", has_psyche: None })"},
        {{"stash", "myid"}, R"(Stash { id: "myid", has_psyche: None })"},
        {{"stash", "myid", "has_psyche"}, R"(Stash { id: "myid", has_psyche: Some("has_psyche") })"},
        {{"session-resume"}, "SessionResume"},
        {{"_psyche-wrapper", "selfid", "300", "2", "sess123"},
         R"(PsycheWrapper { self_id: "selfid", period: 300, gen: 2, session_name: "sess123" })"},
        {{"_psyche-wrapper", "s", "18446744073709551615", "4294967295", "n"},
         R"(PsycheWrapper { self_id: "s", period: 18446744073709551615, gen: 4294967295, session_name: "n" })"},
        {{"_spine-wrapper", "a", "b"}, R"(SpineWrapper { spine_id: "a", touch_id: "b" })"},
        {{"_touch-wrapper", "myid", "selfid"}, R"(TouchWrapper { spine_id: "myid", touch_id: "selfid" })"},
        // An empty text is a present value; "--" lets a word that begins with '-' through.
        {{"setup", ""}, R"(Setup { id: "", mode: "listen" })"},
        {{"setup", "--", "-x"}, R"(Setup { id: "-x", mode: "listen" })"},
        {{"setup", "-"}, R"(Setup { id: "-", mode: "listen" })"},
    });
}

TEST(Grammar, LiveCommands) {
    check_rows({
        {{"live", "start", "waffle"}, R"(Live { command: Start { id: "waffle", period: None } })"},
        {{"live", "start", "waffle", "--period", "600"}, R"(Live { command: Start { id: "waffle", period: Some(600) } })"},
        {{"live", "stop", "myid"}, R"(Live { command: Stop { id: Some("myid"), all: false } })"},
        {{"live", "stop", "--all"}, "Live { command: Stop { id: None, all: true } }"},
        {{"live", "list"}, "Live { command: List }"},
        {{"live", "list-psyches"}, "Live { command: ListPsyches }"},
        {{"live", "commune", "selfid", "hello", "world"},
         R"(Live { command: Commune { self_id: "selfid", message: ["hello", "world"] } })"},
        {{"live", "commune", "selfid"}, R"(Live { command: Commune { self_id: "selfid", message: [] } })"},
        // Once the trailing list has a value, everything after it is a value.
        {{"live", "commune", "selfid", "hello", "--all"},
         R"(Live { command: Commune { self_id: "selfid", message: ["hello", "--all"] } })"},
        {{"live", "commune", "selfid", "hello", "--help", "--", "-h"},
         R"(Live { command: Commune { self_id: "selfid", message: ["hello", "--help", "--", "-h"] } })"},
        {{"live", "pulse-wait", "120"}, "Live { command: PulseWait { seconds: 120 } }"},
        {{"live", "context-save", "selfid", "summary", "text"},
         R"(Live { command: ContextSave { self_id: "selfid", summary: ["summary", "text"] } })"},
        {{"live", "psyche-download", "selfid"}, R"(Live { command: PsycheDownload { self_id: "selfid" } })"},
        {{"live", "clear-psyche", "selfid"}, R"(Live { command: ClearPsyche { self_id: "selfid" } })"},
        {{"live", "revive", "myid"}, R"(Live { command: Revive { id: "myid", period: None } })"},
        {{"live", "revive", "myid", "--period", "300"}, R"(Live { command: Revive { id: "myid", period: Some(300) } })"},
        {{"live", "boot-spine", "myid"}, R"(Live { command: BootSpine { id: "myid" } })"},
        {{"live", "timed-pulse", "selfid", "waffle", "hello", "world"},
         R"(Live { command: TimedPulse { self_id: "selfid", time_spec: "waffle", message: ["hello", "world"] } })"},
        {{"live", "timed-pulse-wait", "30", "selfid", "hello"},
         R"(Live { command: TimedPulseWait { sleep_seconds: 30, self_id: "selfid", message: ["hello"] } })"},
        {{"live", "signoff", "myid"}, R"(Live { command: Signoff { id: "myid", has_psyche: None } })"},
        {{"live", "signoff", "myid", "has_psyche"},
         R"(Live { command: Signoff { id: "myid", has_psyche: Some("has_psyche") } })"},
        {{"live", "amend-signoff", "pelwyn", "extra", "work", "done"},
         R"(Live { command: AmendSignoff { self_id: "pelwyn", message: ["extra", "work", "done"] } })"},
    });
}

TEST(Grammar, Mistakes) {
    check_rows({
        {{}, "error: HelpOnEmpty"},
        {{"--"}, "error: HelpOnEmpty"},
        {{"live"}, "error: HelpOnEmpty"},
        {{"live", "--"}, "error: HelpOnEmpty"},
        {{"foobar"}, "error: InvalidSubcommand"},
        {{"SEND", "a", "b"}, "error: InvalidSubcommand"},
        // A lone "-" where a command word stands is a dash word, not a command.
        {{"-"}, "error: UnexpectedArgument"},
        {{"-", "x"}, "error: UnexpectedArgument"},
        {{"live", "-"}, "error: UnexpectedArgument"},
        {{"send", "-", "-"}, "Send { target: \"-\", from: \"-\" }"},
        {{"live", "foobar"}, "error: InvalidSubcommand"},
        {{"live", "ask", "a", "b"}, "error: InvalidSubcommand"},
        {{"-x"}, "error: UnexpectedArgument"},
        {{"--version"}, "error: UnexpectedArgument"},
        {{"reboot"}, "error: MissingRequiredArgument"},
        {{"deliver", "target"}, "error: MissingRequiredArgument"},
        {{"live", "start"}, "error: MissingRequiredArgument"},
        {{"live", "boot-spine"}, "error: MissingRequiredArgument"},
        {{"live", "commune"}, "error: MissingRequiredArgument"},
        {{"gsd-setup", "extra"}, "error: UnexpectedArgument"},
        {{"list", "extra"}, "error: UnexpectedArgument"},
        {{"setup", "a", "b", "c"}, "error: UnexpectedArgument"},
        {{"live", "list", "extra"}, "error: UnexpectedArgument"},
        {{"live", "clear-psyche", "selfid", "extra"}, "error: UnexpectedArgument"},
        {{"poll", "myid", "--bogus"}, "error: UnexpectedArgument"},
        {{"poll", "myid", "--pulse-interval", "abc"}, "error: InvalidValue"},
        {{"poll", "myid", "--pulse-interval", ""}, "error: InvalidValue"},
        {{"poll", "myid", "--pulse-interval", " 1"}, "error: InvalidValue"},
        {{"poll", "myid", "--pulse-interval", "-1"}, "error: InvalidValue"},
        {{"poll", "myid", "--pulse-interval", "18446744073709551616"}, "error: InvalidValue"},
        {{"poll", "myid", "--pulse-interval"}, "error: MissingValue"},
        {{"poll", "myid", "--pulse-interval", "1", "--pulse-interval", "2"}, "error: RepeatedArgument"},
        {{"stop", "--all", "--all"}, "error: RepeatedArgument"},
        {{"stop", "--all=yes"}, "error: UnexpectedValue"},
        {{"_psyche-wrapper", "selfid", "300", "4294967296", "sess123"}, "error: InvalidValue"},
        {{"live", "pulse-wait", "-5"}, "error: UnexpectedArgument"},
        {{"live", "pulse-wait", "--", "-5"}, "error: InvalidValue"},
        {{"live", "pulse-wait", "abc"}, "error: InvalidValue"},
        {{"live", "timed-pulse-wait", "selfid", "30", "hello"}, "error: InvalidValue"},
        {{"setup", "a\xFF" "b"}, "error: InvalidUtf8"},
        {{"live", "commune", "selfid", "ok", "bad\xC3"}, "error: InvalidUtf8"},
    });
}

TEST(Grammar, HelpRequestsAtEveryLevel) {
    check_rows({
        {{"--help"}, "error: HelpRequested"},
        {{"-h"}, "error: HelpRequested"},
        {{"help"}, "error: HelpRequested"},
        {{"help", "poll"}, "error: HelpRequested"},
        {{"help", "live", "start"}, "error: HelpRequested"},
        {{"live", "help"}, "error: HelpRequested"},
        {{"live", "help", "commune"}, "error: HelpRequested"},
        {{"live", "start", "--help"}, "error: HelpRequested"},
        {{"poll", "-h", "myid"}, "error: HelpRequested"},
        {{"_psyche-wrapper", "--help"}, "error: HelpRequested"},
        {{"help", "foobar"}, "error: InvalidSubcommand"},
    });
}

std::string text_of(std::vector<std::string_view> words) {
    words.insert(words.begin(), "trelk");
    const auto result = Cli::parse_command_line(words);
    return result ? "(parsed)" : result.error().text();
}

const char* const kRootHelp = R"(Carrier trelk messaging for Claude Code

Usage: trelk [COMMAND]

Commands:
  setup            Register a perch (listener inbox)
  poll             Poll for incoming messages
  deliver          Deliver a message to a target perch
  reply            Reply to a message sender
  send             Send a message (alias: ask)
  list             List active perches
  stop             Stop a perch or all perches
  cleanup-session  Clean up a session
  gsd-setup        Set up GSD workflow
  reboot           Reboot an agent
  session-resume   Resume a session
  live             Live agent subcommands
  help             Show this help, or the help of the given command

Options:
  -h, --help  Show this help
)";

TEST(GrammarHelp, RootListsVisibleCommandsInOrderThenHelp) {
    EXPECT_EQ(text_of({}), kRootHelp);
    EXPECT_EQ(text_of({"--help"}), kRootHelp);
    EXPECT_EQ(text_of({"help"}), kRootHelp);
}

TEST(GrammarHelp, LiveLeavesOutTheHiddenCommand) {
    EXPECT_EQ(text_of({"live"}), R"(Live agent subcommands

Usage: trelk live <COMMAND>

Commands:
  start            Start a live agent
  stop             Stop a live agent or all live agents
  list             List live agents
  commune          Send a communal update
  pulse-wait       Wait for a pulse
  list-psyches     List psyche processes
  context-save     Save context for a live agent
  psyche-download  Download psyche state
  clear-psyche     Clear psyche state
  revive           Revive a live agent
  boot-spine       Start the Dazir supervisor
  timed-pulse      Schedule a timed pulse (one-shot reminder)
  signoff          Graceful signoff with STASH_FINAL
  amend-signoff    Amend Vizado context after signoff with additional notes
  help             Show this help, or the help of the given command

Options:
  -h, --help  Show this help
)");
}

TEST(GrammarHelp, CommandHelpShowsArgumentsWithValueNames) {
    const char* const poll_help = R"(Poll for incoming messages

Usage: trelk poll [OPTIONS] <ID> [MODE]

Arguments:
  <ID>
  [MODE]  [default: listen]

Options:
      --setup
      --live
      --psyche
      --pulse-interval <pulse-interval>
  -h, --help                             Show this help
)";
    EXPECT_EQ(text_of({"poll", "--help"}), poll_help);
    EXPECT_EQ(text_of({"help", "poll"}), poll_help);
    EXPECT_EQ(text_of({"live", "help", "timed-pulse"}), R"(Schedule a timed pulse (one-shot reminder)

Usage: trelk live timed-pulse <SELF_ID> <TIME_SPEC> [MESSAGE]...

Arguments:
  <SELF_ID>
  <TIME_SPEC>
  [MESSAGE]...

Options:
  -h, --help  Show this help
)");
}

TEST(GrammarErrors, TextsNameTheWordShowUsageAndSuggest) {
    EXPECT_EQ(text_of({"foobar"}), R"(error: unrecognized command 'foobar'

Usage: trelk [COMMAND]

For more information, try 'trelk --help'.
)");
    EXPECT_EQ(text_of({"sned", "a", "b"}), R"(error: unrecognized command 'sned'

  tip: did you mean 'send'?

Usage: trelk [COMMAND]

For more information, try 'trelk --help'.
)");
    EXPECT_EQ(text_of({"live", "star", "x"}), R"(error: unrecognized command 'star'

  tip: did you mean 'start'?

Usage: trelk live <COMMAND>

For more information, try 'trelk live --help'.
)");
    EXPECT_EQ(text_of({"poll", "x", "--pulse-intervall", "3"}), R"(error: unexpected argument '--pulse-intervall'

  tip: did you mean '--pulse-interval'?

Usage: trelk poll [OPTIONS] <ID> [MODE]

For more information, try 'trelk poll --help'.
)");
    EXPECT_EQ(text_of({"_psyche-wrapper", "selfid", "300", "4294967296", "sess123"}),
              R"(error: invalid value '4294967296' for '<GEN>': the number is too large (at most 4294967295)

Usage: trelk _psyche-wrapper <SELF_ID> <PERIOD> <GEN> <SESSION_NAME>

For more information, try 'trelk _psyche-wrapper --help'.
)");
    EXPECT_EQ(text_of({"deliver"}), R"(error: missing required arguments: <TARGET>, <FROM>

Usage: trelk deliver <TARGET> <FROM>

For more information, try 'trelk deliver --help'.
)");
    EXPECT_EQ(text_of({"live", "pulse-wait", "-5"}), R"(error: unexpected argument '-5'

  tip: to pass '-5' as a value, use '-- -5'

Usage: trelk live pulse-wait <SECONDS>

For more information, try 'trelk live pulse-wait --help'.
)");
    EXPECT_EQ(text_of({"gsd-setup", "extra"}), R"(error: unexpected argument 'extra'

  tip: 'trelk gsd-setup' takes no arguments

Usage: trelk gsd-setup

For more information, try 'trelk gsd-setup --help'.
)");
    EXPECT_EQ(text_of({"poll", "myid", "--pulse-interval"}),
              R"(error: the option '--pulse-interval <pulse-interval>' needs a value, but none was given

Usage: trelk poll [OPTIONS] <ID> [MODE]

For more information, try 'trelk poll --help'.
)");
    EXPECT_EQ(text_of({"stop", "--all=yes"}), R"(error: the flag '--all' takes no value, but was given 'yes'

Usage: trelk stop [OPTIONS] [ID]

For more information, try 'trelk stop --help'.
)");
    // Bytes that are not UTF-8 are shown repaired, never passed through.
    EXPECT_EQ(text_of({"setup", "a\xFF" "b"}),
              "error: the value for '<ID>' is not valid UTF-8: 'a\xEF\xBF\xBD" "b'\n\nUsage: trelk setup <ID> "
              "[MODE]\n\nFor more information, try 'trelk setup --help'.\n");
}

TEST(GrammarErrors, DiagnosticRenderingIsOneLineWithKindContextAndMessage) {
    const auto result = Cli::parse_command_line({"trelk", "foobar"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(),
              R"(ParseError { kind: InvalidSubcommand, context: { invalid_subcommand: "foobar", usage: "trelk [COMMAND]" }, message: "unrecognized command 'foobar'" })");
    const auto value = Cli::parse_command_line({"trelk", "live", "pulse-wait", "x\ty"});
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().render(),
              "ParseError { kind: InvalidValue, context: { invalid_argument: \"<SECONDS>\", invalid_value: "
              "\"x\\ty\", usage: \"trelk live pulse-wait <SECONDS>\" }, message: \"invalid value 'x\\ty' for "
              "'<SECONDS>': not an unsigned decimal number\" }");
    EXPECT_EQ(caserunner::parser::ParseError::with_message(caserunner::parser::ErrorKind::MissingSubcommand, "m").render(),
              R"(ParseError { kind: MissingSubcommand, context: {}, message: "m" })");
}

TEST(GrammarTree, DeclaresTheCommandsInOrderWithTheirSettings) {
    const caserunner::parser::Command root = trelk::build_root_command();
    EXPECT_EQ(root.name, "trelk");
    EXPECT_EQ(root.about, "Carrier trelk messaging for Claude Code");
    EXPECT_TRUE(root.shows_help_when_empty);
    EXPECT_FALSE(root.needs_subcommand);
    ASSERT_TRUE(root.group);
    EXPECT_EQ(root.group->id, "Cli");
    EXPECT_TRUE(root.group->members.empty());

    std::string names, hidden;
    for (const auto& command : root.subcommands()) {
        names += std::string(command.name) + " ";
        if (command.is_hidden) hidden += std::string(command.name) + " ";
    }
    EXPECT_EQ(names,
              "setup poll deliver reply send list stop cleanup-session gsd-setup reboot signoff stash "
              "session-resume live _psyche-wrapper _spine-wrapper _touch-wrapper ");
    EXPECT_EQ(hidden, "signoff stash _psyche-wrapper _spine-wrapper _touch-wrapper ");

    const caserunner::parser::Command* send = root.find_subcommand("ask");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->name, "send");

    const caserunner::parser::Command* poll = root.find_subcommand("poll");
    ASSERT_NE(poll, nullptr);
    ASSERT_TRUE(poll->group);
    EXPECT_EQ(poll->group->id, "Poll");
    std::string members;
    for (auto id : poll->group->members) members += std::string(id) + " ";
    EXPECT_EQ(members, "id mode setup live psyche pulse-interval ");
    const caserunner::parser::Arg* interval = poll->find_arg("pulse-interval");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->value_name, "pulse-interval");
    EXPECT_EQ(interval->type, caserunner::parser::ValueType::U64);
    EXPECT_FALSE(root.find_subcommand("list")->group);

    const caserunner::parser::Command* live = root.find_subcommand("live");
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->shows_help_when_empty);
    EXPECT_TRUE(live->needs_subcommand);
    EXPECT_EQ(live->group->id, "Live");
    names.clear();
    for (const auto& command : live->subcommands()) names += std::string(command.name) + " ";
    EXPECT_EQ(names,
              "start stop list commune pulse-wait list-psyches context-save psyche-download clear-psyche revive "
              "boot-spine timed-pulse timed-pulse-wait signoff amend-signoff ");
    EXPECT_TRUE(live->find_subcommand("timed-pulse-wait")->is_hidden);

    // Building again gives the very same tables: nothing is rebuilt per call.
    const caserunner::parser::Command again = trelk::build_root_command();
    EXPECT_EQ(again.subcommands().data(), root.subcommands().data());
    const caserunner::parser::Command rebuilt = trelk::build_live_commands(caserunner::parser::Command("live", "Live agent subcommands"));
    EXPECT_EQ(rebuilt.subcommands().data(), live->subcommands().data());
}

TEST(GrammarTree, KnownCommandsAreExactlyTheSeventeen) {
    for (const auto& command : trelk::build_root_command().subcommands())
        EXPECT_TRUE(trelk::is_known_command(command.name)) << command.name;
    for (std::string_view name : {"ask", "help", "start", "commune", "", "Setup", "setup "})
        EXPECT_FALSE(trelk::is_known_command(name)) << name;
}

}  // namespace

namespace {

// Inputs far beyond what anyone types: a clear result, never a crash.
TEST(Grammar, HostileInputs) {
    const std::string huge(1 << 20, 'x');
    const std::string huge_bytes(1 << 20, '\xFF');
    EXPECT_EQ(outcome({"send", huge, "f"}), "Send { target: \"" + huge + "\", from: \"f\" }");
    EXPECT_EQ(outcome({huge}), "error: InvalidSubcommand");
    EXPECT_EQ(outcome({"live", huge}), "error: InvalidSubcommand");
    EXPECT_EQ(outcome({"--" + huge}), "error: UnexpectedArgument");
    EXPECT_EQ(outcome({"send", huge_bytes, "f"}), "error: InvalidUtf8");
    EXPECT_EQ(outcome({huge_bytes}), "error: InvalidSubcommand");
    EXPECT_EQ(outcome({"", "", ""}), "error: InvalidSubcommand");
    EXPECT_EQ(outcome({"send", "", ""}), "Send { target: \"\", from: \"\" }");
    // Many words: one error for the first surplus one.
    std::vector<std::string_view> many(100'000, "w");
    many.insert(many.begin(), "list");
    EXPECT_EQ(outcome(many), "error: UnexpectedArgument");
    // The error text of a huge word is as long as the word, repaired.
    const std::vector<std::string_view> words = {"trelk", huge_bytes};
    const std::string text = Cli::parse_command_line(words).error().text();
    EXPECT_EQ(text.substr(0, 30), "error: unrecognized command '\xEF");
    EXPECT_EQ(text.size(), 3 * huge_bytes.size() + 98);
}

}  // namespace
