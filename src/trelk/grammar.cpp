/*
 * Declares the trelk command line as compile-time tables: argument arrays feed command_with, which
 * fills live_table and top_table, and the root command sits on top of both. The public functions
 * hand out that tree or test a name against its top level. Argument ids and command names form a
 * contract with records.hpp, whose records look values up by the same strings. A renamed id or
 * command therefore has to change in both places, since the compiler does not compare them.
 */
#include "trelk/grammar.hpp"

#include <string_view>

namespace trelk {
namespace {

using parser::Arg;
using parser::Command;
using parser::ids_of;
using parser::ValueType;

// --- arguments shared by several commands ---------------------------------

constexpr Arg required_text(std::string_view id, std::string_view value_name) {
    // No typed() call here, and the records read these ids into std::string members. Numeric
    // positionals are spelled out in full in the arrays below instead of using this helper.
    return Arg::positional(id).value_named(value_name).required();
}
// Absence is legal, so the matching record member is a std::optional, unless defaults_to is
// chained on as for "mode", where the member is a plain string.
constexpr Arg optional_text(std::string_view id, std::string_view value_name) {
    return Arg::positional(id).value_named(value_name);
}
// Collected into a std::vector<std::string> by the records. Each array that uses it places it
// last, after the fixed positionals.
constexpr Arg trailing_text(std::string_view id, std::string_view value_name) {
    return Arg::positional(id).value_named(value_name).trailing();
}

// --- top-level command arguments -------------------------------------------

constexpr Arg setup_args[] = {
    required_text("id", "ID"),
    optional_text("mode", "MODE").defaults_to("listen"),
};
// Poll::mode is read as a required string, so the "listen" default is what lets `poll p1` succeed
// without a mode. The id "pulse-interval" has a hyphen while the record field is pulse_interval;
// records.hpp maps one to the other explicitly.
constexpr Arg poll_args[] = {
    required_text("id", "ID"),
    optional_text("mode", "MODE").defaults_to("listen"),
    Arg::flag("setup", "setup"),
    Arg::flag("live", "live"),
    Arg::flag("psyche", "psyche"),
    Arg::option("pulse-interval", "pulse-interval").value_named("pulse-interval").typed(ValueType::U64),
};
// Shared by `deliver` and `send`; a change here reaches both records.
constexpr Arg target_from_args[] = {
    required_text("target", "TARGET"),
    required_text("from", "FROM"),
};
constexpr Arg reply_args[] = {
    required_text("sender", "SENDER"),
    required_text("my_id", "MY_ID"),
};
// Shared by the top-level `stop` and `live stop`. Neither argument is marked required and no
// conflict is declared between them, so choosing between an id and "all" is left to whoever
// consumes the record.
constexpr Arg stop_args[] = {
    optional_text("id", "ID"),
    Arg::flag("all", "all"),
};
constexpr Arg cleanup_session_args[] = {
    optional_text("session_id", "SESSION_ID"),
};
constexpr Arg reboot_args[] = {
    required_text("id", "ID"),
};
// Serves `live signoff`, the top-level `signoff` and `stash`. has_psyche is untyped text, not a
// flag, and reaches the record as an optional string.
constexpr Arg signoff_args[] = {
    required_text("id", "ID"),
    optional_text("has_psyche", "HAS_PSYCHE"),
};
// The ValueType of a numeric argument has to agree with the member it fills: period is a
// std::uint64_t and gen a std::uint32_t in PsycheWrapper.
constexpr Arg psyche_wrapper_args[] = {
    required_text("self_id", "SELF_ID"),
    Arg::positional("period").value_named("PERIOD").required().typed(ValueType::U64),
    Arg::positional("gen").value_named("GEN").required().typed(ValueType::U32),
    required_text("session_name", "SESSION_NAME"),
};
constexpr Arg spine_touch_args[] = {
    required_text("spine_id", "SPINE_ID"),
    required_text("touch_id", "TOUCH_ID"),
};

// --- live command arguments -------------------------------------------------

constexpr Arg start_revive_args[] = {
    required_text("id", "ID"),
    Arg::option("period", "period").value_named("PERIOD").typed(ValueType::U64),
};
// Shared by `live commune` and `live amend-signoff`.
constexpr Arg commune_args[] = {
    required_text("self_id", "SELF_ID"),
    trailing_text("message", "MESSAGE"),
};
constexpr Arg pulse_wait_args[] = {
    Arg::positional("seconds").value_named("SECONDS").required().typed(ValueType::U64),
};
constexpr Arg context_save_args[] = {
    required_text("self_id", "SELF_ID"),
    trailing_text("summary", "SUMMARY"),
};
constexpr Arg self_id_args[] = {
    required_text("self_id", "SELF_ID"),
};
constexpr Arg timed_pulse_args[] = {
    required_text("self_id", "SELF_ID"),
    required_text("time_spec", "TIME_SPEC"),
    trailing_text("message", "MESSAGE"),
};
// Unlike timed-pulse, which takes a textual time_spec, this one starts with a delay already
// expressed as a number of seconds.
constexpr Arg timed_pulse_wait_args[] = {
    Arg::positional("sleep_seconds").value_named("SLEEP_SECONDS").required().typed(ValueType::U64),
    required_text("self_id", "SELF_ID"),
    trailing_text("message", "MESSAGE"),
};

// A command with arguments declares one group, named after its record
// variant, holding all of its argument ids.
template <const auto& Args>
constexpr Command command_with(std::string_view name, std::string_view about, std::string_view group) {
    // Args is a reference template parameter, so it must name an array with static storage; that
    // lets the command refer to it without a copy. Commands sharing an array also share its ids,
    // while the group name stays their own.
    return Command(name, about).with_args(Args).with_group(group, ids_of<Args>);
}

// Extraction matches these entries to live::Variant by name, not by position. An entry without a
// record of the same command_name would parse and then fail with InvalidSubcommand.
constexpr Command live_table[] = {
    command_with<start_revive_args>("start", "Start a live agent", "Start"),
    command_with<stop_args>("stop", "Stop a live agent or all live agents", "Stop"),
    Command("list", "List live agents"),
    command_with<commune_args>("commune", "Send a communal update", "Commune"),
    command_with<pulse_wait_args>("pulse-wait", "Wait for a pulse", "PulseWait"),
    Command("list-psyches", "List psyche processes"),
    command_with<context_save_args>("context-save", "Save context for a live agent", "ContextSave"),
    command_with<self_id_args>("psyche-download", "Download psyche state", "PsycheDownload"),
    command_with<self_id_args>("clear-psyche", "Clear psyche state", "ClearPsyche"),
    command_with<start_revive_args>("revive", "Revive a live agent", "Revive"),
    command_with<reboot_args>("boot-spine", "Start the Dazir supervisor", "BootSpine"),
    command_with<timed_pulse_args>("timed-pulse", "Schedule a timed pulse (one-shot reminder)", "TimedPulse"),
    command_with<timed_pulse_wait_args>("timed-pulse-wait",
                                        "Hidden: sleep then deliver TIMED PULSE (spawned by Vizado)",
                                        "TimedPulseWait")
        .hidden(),
    command_with<signoff_args>("signoff", "Graceful signoff with STASH_FINAL", "Signoff"),
    command_with<commune_args>("amend-signoff", "Amend Vizado context after signoff with additional notes",
                               "AmendSignoff"),
};

// Must be constexpr and come before top_table, which calls it during constant initialisation;
// build_live_commands reuses it at run time.
constexpr Command attach_live_table(Command live) { return live.with_subcommands(live_table); }

// Kept as a named array because the command table outlives any temporary. is_known_command does
// not look at aliases, so `ask` becomes a Send record only if the parser reports the match as
// "send".
constexpr std::string_view send_aliases[] = {"ask"};

// is_known_command walks this same table, so a new entry counts as known at once and needs a
// record in top::Variant too. `live` gets an empty group because it has no arguments of its own,
// just subcommands.
constexpr Command top_table[] = {
    command_with<setup_args>("setup", "Register a perch (listener inbox)", "Setup"),
    command_with<poll_args>("poll", "Poll for incoming messages", "Poll"),
    command_with<target_from_args>("deliver", "Deliver a message to a target perch", "Deliver"),
    command_with<reply_args>("reply", "Reply to a message sender", "Reply"),
    command_with<target_from_args>("send", "Send a message (alias: ask)", "Send").aliases(send_aliases),
    Command("list", "List active perches"),
    command_with<stop_args>("stop", "Stop a perch or all perches", "Stop"),
    command_with<cleanup_session_args>("cleanup-session", "Clean up a session", "CleanupSession"),
    Command("gsd-setup", "Set up GSD workflow"),
    command_with<reboot_args>("reboot", "Reboot an agent", "Reboot"),
    command_with<signoff_args>("signoff", "Deprecated: use `live signoff` instead", "Signoff").hidden(),
    command_with<signoff_args>("stash", "Deprecated: use signoff instead", "Stash").hidden(),
    Command("session-resume", "Resume a session"),
    attach_live_table(Command("live", "Live agent subcommands")
                          .help_when_empty()
                          .subcommand_required()
                          .with_group("Live", {})),
    command_with<psyche_wrapper_args>("_psyche-wrapper", "Hidden: Vizado wrapper loop (spawned by live start)",
                                      "PsycheWrapper")
        .hidden(),
    command_with<spine_touch_args>("_spine-wrapper", "Hidden: Dazir wrapper loop (spawned by boot-spine)",
                                   "SpineWrapper")
        .hidden(),
    command_with<spine_touch_args>("_touch-wrapper",
                                   "Hidden: Touch health-check loop (spawned by Dazir wrapper)", "TouchWrapper")
        .hidden(),
};

// Unlike `live`, the root does not call subcommand_required(); Cli mirrors this by holding an
// optional command.
constexpr Command root = Command("trelk", "Carrier trelk messaging for Claude Code")
                             .help_when_empty()
                             .with_group("Cli", {})
                             .with_subcommands(top_table);

}  // namespace

// The copy returned refers to the static tables above, so it stays usable after this call.
parser::Command build_root_command() noexcept { return root; }

// Name, description and settings come from the caller's command; this adds the live table and does
// not check that the command is really `live`.
parser::Command build_live_commands(parser::Command live) noexcept { return attach_live_table(live); }

bool is_known_command(std::string_view name) noexcept {
    // Compares primary names of the top level alone: "stop" is found, while "ask" and the
    // live-only "commune" give false.
    for (const Command& command : top_table)
        if (parser::same_name(command.name, name)) return true;
    return false;
}

}  // namespace trelk
