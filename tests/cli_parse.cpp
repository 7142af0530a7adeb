// The parse cases: each hands one fixed command line to the trelk grammar and
// checks the record (or the rejection) that comes back.
#include "cli_parse.hpp"

#include <algorithm>

#include "caserunner/cases.hpp"
#include "case_checks.hpp"

namespace {

using cases::expect_command;
using cases::expect_live_command;
using cases::parsed_command;
using trelk::Commands;
using trelk::LiveCommands;
using caserunner::check_eq;

// Every parse case is an integration case, declared as
//
//     PARSE_CASE(name) { body }
//
// at the start of its line. The runner records the file, the line and the
// column of the name itself (12, just past "PARSE_CASE("), which the JSON
// listing and the should-panic notes show; a test reads this file back and
// checks each position.
//
// The cases also register themselves with the runner, so cli_parse runs them
// through run_registered_cases; case_table lists the same descriptors for the
// tests that read them, and fixes their order at compile time.
#define PARSE_CASE(NAME) RUNNER_CASE_AS(PARSE_CASE, (caserunner::kind::integration), NAME)

// case_table's order, checked while compiling.
constexpr bool strictly_ascending(const std::array<caserunner::CaseDescriptor, kCaseCount>& table) {
    // Starts at 1 because each step looks back at table[i - 1], so a table of no rows or one row
    // passes. The test is a strict less-than, so two equal names fail just as a swapped pair does.
    // A name that is the beginning of another sorts first: parse_setup stands before
    // parse_setup_with_mode.
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!(table[i - 1].name < table[i].name)) return false;
    return true;
}

// The mode word is left out here, and "listen" must come back in its place, so this case pins the
// default. Changing the default in the grammar means changing it here and in parse_poll_minimal.
PARSE_CASE(parse_setup) {
    // The list stands for a whole argv, so the program's own name comes first and the command word
    // second. The result is kept in a named local so that references bound to parts of it below
    // stay valid until the checks are done.
    const Commands command = parsed_command({"trelk", "setup", "testid"});
    // The binding has to name exactly as many parts as Commands::Setup has fields. Adding or
    // removing a field stops this from compiling, which points at the cases to update. Parts are
    // bound in declaration order, and the distinct values checked below would show two fields that
    // changed places.
    const auto& [id, mode] = expect_command<Commands::Setup>(command, "expected Setup, got ");
    check_eq(id, "testid");
    check_eq(mode, "listen");
}

// Uses "wait", which differs from the default, so a grammar that dropped the second word and
// filled in "listen" would fail here.
PARSE_CASE(parse_setup_with_mode) {
    const Commands command = parsed_command({"trelk", "setup", "testid", "wait"});
    const auto& [id, mode] = expect_command<Commands::Setup>(command, "expected Setup, got ");
    check_eq(id, "testid");
    check_eq(mode, "wait");
}

// Gives the id alone and pins what the other five fields hold when nothing is said about them: the
// default mode, three flags that are off, and no interval.
PARSE_CASE(parse_poll_minimal) {
    const Commands command = parsed_command({"trelk", "poll", "myid"});
    const auto& [id, mode, setup, live, psyche, pulse_interval] =
        expect_command<Commands::Poll>(command, "expected Poll, got ");
    check_eq(id, "myid");
    check_eq(mode, "listen");
    CHECK(!setup);
    CHECK(!live);
    CHECK(!psyche);
    // A missing interval is an empty optional and not some number, so code that uses the record
    // can tell "not given" from a given value.
    check_eq(pulse_interval, std::nullopt);
}

// Sets the three flags and the interval together, after the positional words. With
// parse_poll_minimal it shows each flag in both states.
PARSE_CASE(parse_poll_all_flags) {
    const Commands command = parsed_command(
        {"trelk", "poll", "myid", "listen", "--setup", "--live", "--psyche", "--pulse-interval", "300"});
    const auto& [id, mode, setup, live, psyche, pulse_interval] =
        expect_command<Commands::Poll>(command, "expected Poll, got ");
    check_eq(id, "myid");
    check_eq(mode, "listen");
    CHECK(setup);
    CHECK(live);
    CHECK(psyche);
    // The word "300" must come back as the number 300, so the grammar has converted it by the time
    // the record is built.
    check_eq(pulse_interval, 300);
}

// The two positional words carry different text, so a record that held them in the wrong order
// would fail both checks.
PARSE_CASE(parse_deliver) {
    const Commands command = parsed_command({"trelk", "deliver", "target", "from"});
    const auto& [target, from] = expect_command<Commands::Deliver>(command, "expected Deliver, got ");
    check_eq(target, "target");
    check_eq(from, "from");
}

PARSE_CASE(parse_reply) {
    const Commands command = parsed_command({"trelk", "reply", "sender", "myid"});
    const auto& [sender, my_id] = expect_command<Commands::Reply>(command, "expected Reply, got ");
    check_eq(sender, "sender");
    check_eq(my_id, "myid");
}

PARSE_CASE(parse_send) {
    const Commands command = parsed_command({"trelk", "send", "target", "from"});
    const auto& [target, from] = expect_command<Commands::Send>(command, "expected Send, got ");
    check_eq(target, "target");
    check_eq(from, "from");
}

// The word "ask" has to produce the same Commands::Send record as "send" does in parse_send. The
// record has two fields, target and from, and neither tells which of the two words was typed.
PARSE_CASE(parse_ask_alias) {
    const Commands command = parsed_command({"trelk", "ask", "target", "from"});
    const auto& [target, from] = expect_command<Commands::Send>(command, "expected Send (via ask alias), got ");
    check_eq(target, "target");
    check_eq(from, "from");
}

PARSE_CASE(parse_list) {
    const Commands command = parsed_command({"trelk", "list"});
    // No field is looked at here; the case passes once the parsed command holds the List
    // alternative.
    CHECK(command.is<Commands::List>());
}

// Stop takes either an id or --all. This case and parse_stop_all cover one form each and check
// both fields, so that giving one leaves the other at its unset value.
PARSE_CASE(parse_stop_id) {
    const Commands command = parsed_command({"trelk", "stop", "myid"});
    const auto& [id, all] = expect_command<Commands::Stop>(command, "expected Stop, got ");
    check_eq(id, "myid");
    CHECK(!all);
}

PARSE_CASE(parse_stop_all) {
    const Commands command = parsed_command({"trelk", "stop", "--all"});
    const auto& [id, all] = expect_command<Commands::Stop>(command, "expected Stop, got ");
    // With --all there is no id to name, and the field must be an empty optional, not an empty
    // string.
    check_eq(id, std::nullopt);
    CHECK(all);
}

PARSE_CASE(parse_cleanup_session) {
    const Commands command = parsed_command({"trelk", "cleanup-session"});
    // The brackets matter even around a single name: they bind session_id to the record's one
    // field. Without them the name would stand for the whole CleanupSession record, and the
    // comparison below would be against the wrong thing.
    const auto& [session_id] = expect_command<Commands::CleanupSession>(command, "expected CleanupSession, got ");
    check_eq(session_id, std::nullopt);
}

PARSE_CASE(parse_cleanup_session_with_id) {
    const Commands command = parsed_command({"trelk", "cleanup-session", "sess123"});
    const auto& [session_id] = expect_command<Commands::CleanupSession>(command, "expected CleanupSession, got ");
    check_eq(session_id, "sess123");
}

PARSE_CASE(parse_gsd_setup) {
    const Commands command = parsed_command({"trelk", "gsd-setup"});
    CHECK(command.is<Commands::GsdSetup>());
}

PARSE_CASE(parse_reboot) {
    const Commands command = parsed_command({"trelk", "reboot", "myid"});
    const auto& [id] = expect_command<Commands::Reboot>(command, "expected Reboot, got ");
    check_eq(id, "myid");
}

// The second word of stash may be left out, and then its field is an empty optional. Here
// has_psyche is a positional word and not a switch, so there is no true or false to check.
PARSE_CASE(parse_stash) {
    const Commands command = parsed_command({"trelk", "stash", "myid"});
    const auto& [id, has_psyche] = expect_command<Commands::Stash>(command, "expected Stash, got ");
    check_eq(id, "myid");
    check_eq(has_psyche, std::nullopt);
}

PARSE_CASE(parse_stash_with_psyche) {
    const Commands command = parsed_command({"trelk", "stash", "myid", "has_psyche"});
    const auto& [id, has_psyche] = expect_command<Commands::Stash>(command, "expected Stash, got ");
    check_eq(id, "myid");
    // What comes back is the text of the word itself. It happens to be spelled like the field, but
    // it is compared as a string.
    check_eq(has_psyche, "has_psyche");
}

PARSE_CASE(parse_session_resume) {
    const Commands command = parsed_command({"trelk", "session-resume"});
    CHECK(command.is<Commands::SessionResume>());
}

// The live commands are nested one level down: "live" selects the outer command and "start" the
// inner one. That is why expect_live_command is given the outer command but names an alternative
// of LiveCommands.
PARSE_CASE(parse_live_start) {
    const Commands command = parsed_command({"trelk", "live", "start", "waffle"});
    const auto& [id, period] = expect_live_command<LiveCommands::Start>(command, "expected Live Start, got ");
    check_eq(id, "waffle");
    check_eq(period, std::nullopt);
}

// Together with parse_live_start this pins --period as optional: left out it is an empty optional,
// and given as "600" it is the number 600.
PARSE_CASE(parse_live_start_period) {
    const Commands command = parsed_command({"trelk", "live", "start", "waffle", "--period", "600"});
    const auto& [id, period] = expect_live_command<LiveCommands::Start>(command, "expected Live Start, got ");
    check_eq(id, "waffle");
    check_eq(period, 600);
}

PARSE_CASE(parse_live_stop) {
    const Commands command = parsed_command({"trelk", "live", "stop", "myid"});
    const auto& [id, all] = expect_live_command<LiveCommands::Stop>(command, "expected Live Stop, got ");
    check_eq(id, "myid");
    CHECK(!all);
}

// The live form of stop follows the same rule as the top-level one, but it is a separate record
// type, so it needs its own pair of cases.
PARSE_CASE(parse_live_stop_all) {
    const Commands command = parsed_command({"trelk", "live", "stop", "--all"});
    const auto& [id, all] = expect_live_command<LiveCommands::Stop>(command, "expected Live Stop, got ");
    check_eq(id, std::nullopt);
    CHECK(all);
}

PARSE_CASE(parse_live_list) {
    const Commands command = parsed_command({"trelk", "live", "list"});
    // The returned record is dropped on purpose, since there is no field to compare; the call
    // itself is the check that the inner command is List.
    expect_live_command<LiveCommands::List>(command, "expected Live List, got ");
}

// The first word after "commune" is the id, and the words that follow are gathered into a list.
PARSE_CASE(parse_live_commune) {
    const Commands command = parsed_command({"trelk", "live", "commune", "selfid", "hello", "world"});
    const auto& [self_id, message] = expect_live_command<LiveCommands::Commune>(command, "expected Live Commune, got ");
    check_eq(self_id, "selfid");
    // The words stay separate and in the order typed: "hello" "world" gives two elements, not one
    // joined string. The braces build a value of the same type as message.
    check_eq(message, {"hello", "world"});
}

PARSE_CASE(parse_live_amend_signoff) {
    const Commands command = parsed_command({"trelk", "live", "amend-signoff", "pelwyn", "extra", "work", "done"});
    const auto& [self_id, message] =
        expect_live_command<LiveCommands::AmendSignoff>(command, "expected Live AmendSignoff, got ");
    check_eq(self_id, "pelwyn");
    check_eq(message, {"extra", "work", "done"});
}

// The number of seconds is a positional word here, unlike the --period and --pulse-interval
// options, and it too comes back as a number.
PARSE_CASE(parse_live_pulse_wait) {
    const Commands command = parsed_command({"trelk", "live", "pulse-wait", "120"});
    const auto& [seconds] = expect_live_command<LiveCommands::PulseWait>(command, "expected Live PulseWait, got ");
    check_eq(seconds, 120);
}

// "list-psyches" begins with the word "list", so this case also shows that the longer word is not
// taken for LiveCommands::List.
PARSE_CASE(parse_live_list_psyches) {
    const Commands command = parsed_command({"trelk", "live", "list-psyches"});
    expect_live_command<LiveCommands::ListPsyches>(command, "expected Live ListPsyches, got ");
}

// Collects trailing words as commune does, but into a field of its own record; "summary" and
// "text" must arrive as two elements.
PARSE_CASE(parse_live_context_save) {
    const Commands command = parsed_command({"trelk", "live", "context-save", "selfid", "summary", "text"});
    const auto& [self_id, summary] =
        expect_live_command<LiveCommands::ContextSave>(command, "expected Live ContextSave, got ");
    check_eq(self_id, "selfid");
    check_eq(summary, {"summary", "text"});
}

PARSE_CASE(parse_live_psyche_download) {
    const Commands command = parsed_command({"trelk", "live", "psyche-download", "selfid"});
    const auto& [self_id] =
        expect_live_command<LiveCommands::PsycheDownload>(command, "expected Live PsycheDownload, got ");
    check_eq(self_id, "selfid");
}

PARSE_CASE(parse_live_clear_psyche) {
    const Commands command = parsed_command({"trelk", "live", "clear-psyche", "selfid"});
    const auto& [self_id] = expect_live_command<LiveCommands::ClearPsyche>(command, "expected Live ClearPsyche, got ");
    check_eq(self_id, "selfid");
}

// Revive takes the same id and optional period as live start, and is checked as a separate
// alternative, so the two commands can't be mistaken for each other.
PARSE_CASE(parse_live_revive) {
    const Commands command = parsed_command({"trelk", "live", "revive", "myid"});
    const auto& [id, period] = expect_live_command<LiveCommands::Revive>(command, "expected Live Revive, got ");
    check_eq(id, "myid");
    check_eq(period, std::nullopt);
}

PARSE_CASE(parse_live_revive_period) {
    const Commands command = parsed_command({"trelk", "live", "revive", "myid", "--period", "300"});
    const auto& [id, period] = expect_live_command<LiveCommands::Revive>(command, "expected Live Revive, got ");
    check_eq(id, "myid");
    check_eq(period, 300);
}

// An unknown command word must be rejected; any parse error will do.
PARSE_CASE(reject_unknown_subcommand) {
    // The parse result tests true when a command was recognised, so the abort is reached just when
    // "foobar" was accepted. A rejection falls through and the case passes without looking at the
    // error.
    if (trelk::Cli::parse_command_line({"trelk", "foobar"}))
        caserunner::support::abort_with("unknown subcommand 'foobar' should fail to parse");
}

#undef PARSE_CASE

// Registration order is ascending byte order of the names.
constexpr std::array<caserunner::CaseDescriptor, kCaseCount> kRegistered = {
    RUNNER_CASE_DESCRIPTOR(parse_ask_alias),
    RUNNER_CASE_DESCRIPTOR(parse_cleanup_session),
    RUNNER_CASE_DESCRIPTOR(parse_cleanup_session_with_id),
    RUNNER_CASE_DESCRIPTOR(parse_deliver),
    RUNNER_CASE_DESCRIPTOR(parse_gsd_setup),
    RUNNER_CASE_DESCRIPTOR(parse_list),
    RUNNER_CASE_DESCRIPTOR(parse_live_amend_signoff),
    RUNNER_CASE_DESCRIPTOR(parse_live_clear_psyche),
    RUNNER_CASE_DESCRIPTOR(parse_live_commune),
    RUNNER_CASE_DESCRIPTOR(parse_live_context_save),
    RUNNER_CASE_DESCRIPTOR(parse_live_list),
    RUNNER_CASE_DESCRIPTOR(parse_live_list_psyches),
    RUNNER_CASE_DESCRIPTOR(parse_live_psyche_download),
    RUNNER_CASE_DESCRIPTOR(parse_live_pulse_wait),
    RUNNER_CASE_DESCRIPTOR(parse_live_revive),
    RUNNER_CASE_DESCRIPTOR(parse_live_revive_period),
    RUNNER_CASE_DESCRIPTOR(parse_live_start),
    RUNNER_CASE_DESCRIPTOR(parse_live_start_period),
    RUNNER_CASE_DESCRIPTOR(parse_live_stop),
    RUNNER_CASE_DESCRIPTOR(parse_live_stop_all),
    RUNNER_CASE_DESCRIPTOR(parse_poll_all_flags),
    RUNNER_CASE_DESCRIPTOR(parse_poll_minimal),
    RUNNER_CASE_DESCRIPTOR(parse_reboot),
    RUNNER_CASE_DESCRIPTOR(parse_reply),
    RUNNER_CASE_DESCRIPTOR(parse_send),
    RUNNER_CASE_DESCRIPTOR(parse_session_resume),
    RUNNER_CASE_DESCRIPTOR(parse_setup),
    RUNNER_CASE_DESCRIPTOR(parse_setup_with_mode),
    RUNNER_CASE_DESCRIPTOR(parse_stash),
    RUNNER_CASE_DESCRIPTOR(parse_stash_with_psyche),
    RUNNER_CASE_DESCRIPTOR(parse_stop_all),
    RUNNER_CASE_DESCRIPTOR(parse_stop_id),
    RUNNER_CASE_DESCRIPTOR(reject_unknown_subcommand),
};
// The order is checked on the finished table, so a new row in the wrong place stops the build. The
// array has kCaseCount slots, so a row too many does not compile until the count in the header is
// raised as well.
static_assert(strictly_ascending(kRegistered), "the case table must be in ascending byte order of names");

}  // namespace

// Defined outside the unnamed namespace because other source files reach it through the extern
// declaration in the header. constinit makes the compiler prove that it is filled in before any
// code runs, so static initialisers elsewhere can read it regardless of the order they run in.
constinit const std::array<caserunner::CaseDescriptor, kCaseCount> case_table = kRegistered;
