/*
 * Defines the records along with the small descriptor layer that lets generic code walk them. Each
 * struct carries its command name, which selects it, and a fields() tuple, which says what to read
 * and where to store it. RecordUnion wraps the std::variant of one command level; LiveCommands is
 * held by value in top::Live, which is one alternative of Commands, which Cli holds optionally.
 * That nesting fixes the order of definitions: the live records come first, then LiveCommands,
 * then the top-level ones.
 */
#pragma once
// The typed records a trelk command line becomes: Cli at the root, Commands
// for the 17 top-level commands and LiveCommands for the 15 under `live`.
// Plain values that own their strings and lists.
//
// Each variant lists its fields once, in fields(): the field name, the
// argument id it is read from, and the member. Extraction (records.cpp) and
// rendering (render.cpp) are both driven by those lists.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "caserunner/parser/matches.hpp"
#include "caserunner/parser/result.hpp"

namespace trelk {

// The grammar is written in the parser's terms.
namespace parser = caserunner::parser;

// Describes one member without touching an instance; the value is reached as record.*(f.member).
// Both strings are views, so they must refer to storage that outlives the descriptor, as the
// literals used below do.
template <class Record, class T>
struct Field {
    std::string_view name;  // as rendered
    std::string_view id;    // argument id in the grammar
    // T does double duty: it is the storage type and it selects the extraction rule. Changing a
    // member from std::string to std::optional<std::string> turns a required argument into an
    // optional one.
    T Record::*member;
};

// For the usual case where the field name and the argument id are the same string.
template <class Record, class T>
constexpr Field<Record, T> field(std::string_view name, T Record::*member) {
    return {name, name, member};
}
// For a field whose argument id is no valid C++ name; Poll::pulse_interval, read from
// "pulse-interval", is the one user.
template <class Record, class T>
constexpr Field<Record, T> field(std::string_view name, std::string_view id, T Record::*member) {
    return {name, id, member};
}

// A variant without fields.
#define CLI_RECORD_NAMES(VARIANT, COMMAND)                        \
    static constexpr std::string_view variant_name = #VARIANT;    \
    static constexpr std::string_view command_name = COMMAND;

// Shared access to the alternative held by Commands and LiveCommands.
template <class Variant>
struct RecordUnion {
    // Holds exactly one command's record. The alternative's type is the command's identity, so
    // there is no separate tag to keep in step.
    Variant value;

    // Selects the variant's first alternative, Start for LiveCommands and Setup for Commands. A
    // default-built union thus does not mean "no command"; Cli expresses that with std::optional.
    RecordUnion() = default;
    // Implicit on purpose of use: a record such as Commands::Poll converts directly to Commands.
    // The constraint keeps this template out of overload resolution when a non-const union is
    // copied, where it would otherwise be a better match than the copy constructor.
    template <class V>
        requires std::is_constructible_v<Variant, V&&>
    RecordUnion(V&& alternative) : value(std::forward<V>(alternative)) {}

    // V must be one of the variant's alternatives or the call does not compile. Commands::Stop and
    // LiveCommands::Stop are different types, so each works with its own union alone.
    template <class V>
    bool is() const noexcept {
        return std::holds_alternative<V>(value);
    }
    // Gives null when another alternative is held. The pointer aims into this object and ends with
    // it, or when a different alternative is stored.
    template <class V>
    const V* get_if() const noexcept {
        return std::get_if<V>(&value);
    }
    // The non-const form allows the held record to be edited in place.
    template <class V>
    V* get_if() noexcept {
        return std::get_if<V>(&value);
    }
    // The variant name of the alternative held, such as "Poll".
    std::string_view variant_name() const noexcept {
        // The decay strips the const reference so that the static member can be named. Both levels
        // can answer "Stop" or "Signoff", so the text alone does not tell which level a record
        // came from.
        return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::variant_name; }, value);
    }
    // Unions are equal when they hold the same alternative and all its members are equal.
    bool operator==(const RecordUnion&) const = default;
};

namespace live {

// Has the same shape as Revive and shares its argument array, yet stays a separate type so that
// dispatch can tell the two commands apart.
struct Start {
    // The second argument has to equal the name in the grammar's table. If they differ, the
    // command still parses but extraction finds no alternative and reports InvalidSubcommand.
    CLI_RECORD_NAMES(Start, "start")
    std::string id;
    // Stays empty when --period is not given, which keeps "not given" distinct from an explicit 0.
    std::optional<std::uint64_t> period;
    // Tuple order is the order of extraction, so it decides which missing argument is reported
    // first.
    static constexpr auto fields() { return std::tuple{field("id", &Start::id), field("period", &Start::period)}; }
    bool operator==(const Start&) const = default;
};
// id and all are independent here: no rule in the record stops both or neither from being set.
struct Stop {
    CLI_RECORD_NAMES(Stop, "stop")
    std::optional<std::string> id;
    // The initialiser matters for records built by hand. Extraction reads a bool as a required
    // value, so it either overwrites this or fails.
    bool all = false;
    static constexpr auto fields() { return std::tuple{field("id", &Stop::id), field("all", &Stop::all)}; }
    bool operator==(const Stop&) const = default;
};
struct List {
    // An empty tuple makes extraction succeed without reading anything, and two List records
    // always compare equal.
    CLI_RECORD_NAMES(List, "list")
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const List&) const = default;
};
struct Commune {
    CLI_RECORD_NAMES(Commune, "commune")
    std::string self_id;
    // Values are kept as separate elements, not joined into one string. An empty vector means none
    // were given.
    std::vector<std::string> message;
    static constexpr auto fields() {
        return std::tuple{field("self_id", &Commune::self_id), field("message", &Commune::message)};
    }
    bool operator==(const Commune&) const = default;
};
struct PulseWait {
    CLI_RECORD_NAMES(PulseWait, "pulse-wait")
    std::uint64_t seconds = 0;
    static constexpr auto fields() { return std::tuple{field("seconds", &PulseWait::seconds)}; }
    bool operator==(const PulseWait&) const = default;
};
struct ListPsyches {
    CLI_RECORD_NAMES(ListPsyches, "list-psyches")
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const ListPsyches&) const = default;
};
// Same layout as Commune, but the list is read under the id "summary"; the member name and the
// grammar id must change together.
struct ContextSave {
    CLI_RECORD_NAMES(ContextSave, "context-save")
    std::string self_id;
    std::vector<std::string> summary;
    static constexpr auto fields() {
        return std::tuple{field("self_id", &ContextSave::self_id), field("summary", &ContextSave::summary)};
    }
    bool operator==(const ContextSave&) const = default;
};
// Uses the same single-argument array as ClearPsyche; the type is what separates the two actions.
struct PsycheDownload {
    CLI_RECORD_NAMES(PsycheDownload, "psyche-download")
    std::string self_id;
    static constexpr auto fields() { return std::tuple{field("self_id", &PsycheDownload::self_id)}; }
    bool operator==(const PsycheDownload&) const = default;
};
struct ClearPsyche {
    CLI_RECORD_NAMES(ClearPsyche, "clear-psyche")
    std::string self_id;
    static constexpr auto fields() { return std::tuple{field("self_id", &ClearPsyche::self_id)}; }
    bool operator==(const ClearPsyche&) const = default;
};
struct Revive {
    CLI_RECORD_NAMES(Revive, "revive")
    std::string id;
    std::optional<std::uint64_t> period;
    static constexpr auto fields() { return std::tuple{field("id", &Revive::id), field("period", &Revive::period)}; }
    bool operator==(const Revive&) const = default;
};
// The grammar reuses the argument array of the top-level `reboot`, hence the id "id" instead of
// "self_id".
struct BootSpine {
    CLI_RECORD_NAMES(BootSpine, "boot-spine")
    std::string id;
    static constexpr auto fields() { return std::tuple{field("id", &BootSpine::id)}; }
    bool operator==(const BootSpine&) const = default;
};
struct TimedPulse {
    CLI_RECORD_NAMES(TimedPulse, "timed-pulse")
    std::string self_id;
    // Stored as the raw text from the command line. Extraction does not interpret it, so a
    // malformed value passes through to the consumer.
    std::string time_spec;
    std::vector<std::string> message;
    static constexpr auto fields() {
        return std::tuple{field("self_id", &TimedPulse::self_id), field("time_spec", &TimedPulse::time_spec),
                          field("message", &TimedPulse::message)};
    }
    bool operator==(const TimedPulse&) const = default;
};
// The numeric counterpart of TimedPulse: the delay is the first positional and already a count of
// seconds.
struct TimedPulseWait {
    CLI_RECORD_NAMES(TimedPulseWait, "timed-pulse-wait")
    std::uint64_t sleep_seconds = 0;
    std::string self_id;
    std::vector<std::string> message;
    static constexpr auto fields() {
        return std::tuple{field("sleep_seconds", &TimedPulseWait::sleep_seconds),
                          field("self_id", &TimedPulseWait::self_id), field("message", &TimedPulseWait::message)};
    }
    bool operator==(const TimedPulseWait&) const = default;
};
struct Signoff {
    CLI_RECORD_NAMES(Signoff, "signoff")
    std::string id;
    // Text, not a bool: absent, empty and "false" are three different values here, and their
    // meaning is for the consumer to decide.
    std::optional<std::string> has_psyche;
    static constexpr auto fields() {
        return std::tuple{field("id", &Signoff::id), field("has_psyche", &Signoff::has_psyche)};
    }
    bool operator==(const Signoff&) const = default;
};
// Reads the same argument array as Commune, so its first field is self_id while Signoff uses id.
struct AmendSignoff {
    CLI_RECORD_NAMES(AmendSignoff, "amend-signoff")
    std::string self_id;
    std::vector<std::string> message;
    static constexpr auto fields() {
        return std::tuple{field("self_id", &AmendSignoff::self_id), field("message", &AmendSignoff::message)};
    }
    bool operator==(const AmendSignoff&) const = default;
};

using Variant = std::variant<Start, Stop, List, Commune, PulseWait, ListPsyches, ContextSave, PsycheDownload,
                             ClearPsyche, Revive, BootSpine, TimedPulse, TimedPulseWait, Signoff, AmendSignoff>;

}  // namespace live

// The 15 commands under `live`, in declaration order.
struct LiveCommands : RecordUnion<live::Variant> {
    using RecordUnion::RecordUnion;
    using Start = live::Start;
    using Stop = live::Stop;
    using List = live::List;
    using Commune = live::Commune;
    using PulseWait = live::PulseWait;
    using ListPsyches = live::ListPsyches;
    using ContextSave = live::ContextSave;
    using PsycheDownload = live::PsycheDownload;
    using ClearPsyche = live::ClearPsyche;
    using Revive = live::Revive;
    using BootSpine = live::BootSpine;
    using TimedPulse = live::TimedPulse;
    using TimedPulseWait = live::TimedPulseWait;
    using Signoff = live::Signoff;
    using AmendSignoff = live::AmendSignoff;

    // Expects the matches of `live` itself, not those of the root. A missing or unrecognised
    // subcommand comes back as an error.
    static parser::Result<LiveCommands> from_matches(parser::ParseMatches& matches);
    bool operator==(const LiveCommands&) const = default;
};

namespace top {

// mode is a plain string although the user may omit it: the grammar supplies "listen", so `setup
// p1` yields id "p1" and mode "listen".
struct Setup {
    CLI_RECORD_NAMES(Setup, "setup")
    std::string id;
    std::string mode;
    static constexpr auto fields() { return std::tuple{field("id", &Setup::id), field("mode", &Setup::mode)}; }
    bool operator==(const Setup&) const = default;
};
struct Poll {
    CLI_RECORD_NAMES(Poll, "poll")
    std::string id;
    std::string mode;
    // These three flags are independent of each other and follow the required-bool rule, so the
    // grammar must keep declaring them for `poll`.
    bool setup = false;
    bool live = false;
    bool psyche = false;
    // The one optional value in this record; without the option it stays empty, with no default
    // supplied by the grammar.
    std::optional<std::uint64_t> pulse_interval;
    // pulse_interval uses the three-argument form. With the short form it would be looked up as
    // "pulse_interval", an id the grammar does not declare.
    static constexpr auto fields() {
        return std::tuple{field("id", &Poll::id),         field("mode", &Poll::mode),
                          field("setup", &Poll::setup),   field("live", &Poll::live),
                          field("psyche", &Poll::psyche), field("pulse_interval", "pulse-interval", &Poll::pulse_interval)};
    }
    bool operator==(const Poll&) const = default;
};
// Same fields as Send and the same argument array; neither record carries the message body.
struct Deliver {
    CLI_RECORD_NAMES(Deliver, "deliver")
    std::string target;
    std::string from;
    static constexpr auto fields() {
        return std::tuple{field("target", &Deliver::target), field("from", &Deliver::from)};
    }
    bool operator==(const Deliver&) const = default;
};
// my_id keeps its underscore in the grammar id too, so the short field() form is enough.
struct Reply {
    CLI_RECORD_NAMES(Reply, "reply")
    std::string sender;
    std::string my_id;
    static constexpr auto fields() { return std::tuple{field("sender", &Reply::sender), field("my_id", &Reply::my_id)}; }
    bool operator==(const Reply&) const = default;
};
// The alias `ask` has no record of its own, and nothing in this one tells which spelling was
// typed.
struct Send {
    CLI_RECORD_NAMES(Send, "send")
    std::string target;
    std::string from;
    static constexpr auto fields() { return std::tuple{field("target", &Send::target), field("from", &Send::from)}; }
    bool operator==(const Send&) const = default;
};
struct List {
    CLI_RECORD_NAMES(List, "list")
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const List&) const = default;
};
// A different type from live::Stop despite the equal layout, so code handling one does not accept
// the other.
struct Stop {
    CLI_RECORD_NAMES(Stop, "stop")
    std::optional<std::string> id;
    bool all = false;
    static constexpr auto fields() { return std::tuple{field("id", &Stop::id), field("all", &Stop::all)}; }
    bool operator==(const Stop&) const = default;
};
// session_id is optional, so a bare `cleanup-session` is a valid record with an empty member.
struct CleanupSession {
    CLI_RECORD_NAMES(CleanupSession, "cleanup-session")
    std::optional<std::string> session_id;
    static constexpr auto fields() { return std::tuple{field("session_id", &CleanupSession::session_id)}; }
    bool operator==(const CleanupSession&) const = default;
};
struct GsdSetup {
    CLI_RECORD_NAMES(GsdSetup, "gsd-setup")
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const GsdSetup&) const = default;
};
struct Reboot {
    CLI_RECORD_NAMES(Reboot, "reboot")
    std::string id;
    static constexpr auto fields() { return std::tuple{field("id", &Reboot::id)}; }
    bool operator==(const Reboot&) const = default;
};
// Separate from live::Signoff although both read the same argument array; the top-level command is
// the hidden, deprecated one.
struct Signoff {
    CLI_RECORD_NAMES(Signoff, "signoff")
    std::string id;
    std::optional<std::string> has_psyche;
    static constexpr auto fields() {
        return std::tuple{field("id", &Signoff::id), field("has_psyche", &Signoff::has_psyche)};
    }
    bool operator==(const Signoff&) const = default;
};
// Deprecated in the grammar but still extracted as its own alternative, so it is not folded into
// Signoff.
struct Stash {
    CLI_RECORD_NAMES(Stash, "stash")
    std::string id;
    std::optional<std::string> has_psyche;
    static constexpr auto fields() { return std::tuple{field("id", &Stash::id), field("has_psyche", &Stash::has_psyche)}; }
    bool operator==(const Stash&) const = default;
};
struct SessionResume {
    CLI_RECORD_NAMES(SessionResume, "session-resume")
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const SessionResume&) const = default;
};
// Holds the nested level by value, which needs LiveCommands to be complete at this point.
struct Live {
    CLI_RECORD_NAMES(Live, "live")
    LiveCommands command;
    // "command" is not an argument id. The LiveCommands overload of read_field ignores it and
    // descends into the subcommand, so a failure below `live` also fails this record.
    static constexpr auto fields() { return std::tuple{field("command", &Live::command)}; }
    bool operator==(const Live&) const = default;
};
// All four members are required positionals; the zeros are initial values that extraction replaces
// or abandons with an error.
struct PsycheWrapper {
    CLI_RECORD_NAMES(PsycheWrapper, "_psyche-wrapper")
    std::string self_id;
    std::uint64_t period = 0;
    // 32 bits wide, unlike period; the grammar types it U32 to match, and the two must be changed
    // together.
    std::uint32_t gen = 0;
    std::string session_name;
    static constexpr auto fields() {
        return std::tuple{field("self_id", &PsycheWrapper::self_id), field("period", &PsycheWrapper::period),
                          field("gen", &PsycheWrapper::gen), field("session_name", &PsycheWrapper::session_name)};
    }
    bool operator==(const PsycheWrapper&) const = default;
};
// Shares its argument array with TouchWrapper, so both take spine_id before touch_id on the
// command line.
struct SpineWrapper {
    CLI_RECORD_NAMES(SpineWrapper, "_spine-wrapper")
    std::string spine_id;
    std::string touch_id;
    static constexpr auto fields() {
        return std::tuple{field("spine_id", &SpineWrapper::spine_id), field("touch_id", &SpineWrapper::touch_id)};
    }
    bool operator==(const SpineWrapper&) const = default;
};
// Differs from SpineWrapper in type and command name alone; swapping the two would still compile
// wherever the code is generic.
struct TouchWrapper {
    CLI_RECORD_NAMES(TouchWrapper, "_touch-wrapper")
    std::string spine_id;
    std::string touch_id;
    static constexpr auto fields() {
        return std::tuple{field("spine_id", &TouchWrapper::spine_id), field("touch_id", &TouchWrapper::touch_id)};
    }
    bool operator==(const TouchWrapper&) const = default;
};

using Variant = std::variant<Setup, Poll, Deliver, Reply, Send, List, Stop, CleanupSession, GsdSetup, Reboot,
                             Signoff, Stash, SessionResume, Live, PsycheWrapper, SpineWrapper, TouchWrapper>;

}  // namespace top

#undef CLI_RECORD_NAMES

// The 17 top-level commands, in declaration order.
struct Commands : RecordUnion<top::Variant> {
    using RecordUnion::RecordUnion;
    using Setup = top::Setup;
    using Poll = top::Poll;
    using Deliver = top::Deliver;
    using Reply = top::Reply;
    using Send = top::Send;
    using List = top::List;
    using Stop = top::Stop;
    using CleanupSession = top::CleanupSession;
    using GsdSetup = top::GsdSetup;
    using Reboot = top::Reboot;
    using Signoff = top::Signoff;
    using Stash = top::Stash;
    using SessionResume = top::SessionResume;
    using Live = top::Live;
    using PsycheWrapper = top::PsycheWrapper;
    using SpineWrapper = top::SpineWrapper;
    using TouchWrapper = top::TouchWrapper;

    // Takes the matches of the root. Unlike Cli::from_matches, it has no way to express an absent
    // command and returns an error instead.
    static parser::Result<Commands> from_matches(parser::ParseMatches& matches);
    bool operator==(const Commands&) const = default;
};

// An empty command is a successful result, so check it before use. For example, matches whose
// subcommand is not among the 17 give a Cli without a command and not an error.
struct Cli {
    std::optional<Commands> command;  // absent when no top-level command was matched

    // The whole argument vector, program name first.
    static parser::Result<Cli> parse_command_line(std::span<const std::string_view> args);
    // Lets a call spell the arguments in braces, as in {"trelk", "list"}; the program name is
    // still the first element.
    static parser::Result<Cli> parse_command_line(std::initializer_list<std::string_view> args);
    // For matches that are already parsed. Extraction takes values out of them, so they should not
    // be treated as intact afterwards.
    static parser::Result<Cli> from_matches(parser::ParseMatches& matches);
    bool operator==(const Cli&) const = default;
};

}  // namespace trelk
