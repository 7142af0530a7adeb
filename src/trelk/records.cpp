/*
 * Turns the parser's matches into the typed records of records.hpp. Control runs from the chosen
 * subcommand to the variant alternative with the same command name, then through that record's
 * fields(), where the member type picks a read_field overload; `live` goes round the same loop
 * once more. Inside, an empty MaybeError means success. Records are filled in place and may be
 * half filled on failure, so the public functions replace them with the error before returning.
 */
#include "trelk/records.hpp"

#include <tuple>
#include <utility>

#include "trelk/grammar.hpp"
#include "caserunner/parser/parse.hpp"
#include "caserunner/support/text.hpp"

namespace trelk {
namespace {

using parser::ErrorKind;
using parser::ParseError;
using parser::ParseMatches;
using parser::Result;
using parser::SubcommandMatches;

using MaybeError = std::optional<ParseError>;

// Names the argument id, not the field name: a missing "period" ends the message with "period".
ParseError missing_argument(std::string_view id) {
    return ParseError::with_message(ErrorKind::MissingRequiredArgument,
                                    caserunner::support::concat("the following required argument was not provided: ", id));
}

// Field rules, by the field's type.
template <class T>
MaybeError read_required(ParseMatches& matches, std::string_view id, T& out) {
    // On a missing value out keeps what it held; the caller is expected to drop the record.
    std::optional<T> value = matches.take_value<T>(id);
    if (!value) return missing_argument(id);
    out = std::move(*value);
    return std::nullopt;
}
// A plain member type means required. These overloads must precede fill_record: for standard
// types, argument-dependent lookup does not reach this namespace, so its template call finds what
// is declared before it.
MaybeError read_field(ParseMatches& m, std::string_view id, std::string& out) { return read_required(m, id, out); }
MaybeError read_field(ParseMatches& m, std::string_view id, bool& out) { return read_required(m, id, out); }
MaybeError read_field(ParseMatches& m, std::string_view id, std::uint64_t& out) { return read_required(m, id, out); }
MaybeError read_field(ParseMatches& m, std::string_view id, std::uint32_t& out) { return read_required(m, id, out); }

// An absent optional is a normal result and never an error.
template <class T>
MaybeError read_field(ParseMatches& matches, std::string_view id, std::optional<T>& out) {
    out = matches.take_value<T>(id);
    return std::nullopt;
}

MaybeError read_field(ParseMatches& matches, std::string_view id, std::vector<std::string>& out) {
    // No values given becomes an empty vector, so the record cannot tell an absent list from an
    // empty one.
    out = matches.take_values<std::string>(id).value_or(std::vector<std::string>{});
    return std::nullopt;
}

// Declared early because the calls are recursive: reading a LiveCommands field leads back to
// fill_from_subcommand.
template <class Union>
MaybeError fill_from_subcommand(ParseMatches& matches, Union& out);

// The nested live record is read from the matches of `live` themselves.
MaybeError read_field(ParseMatches& matches, std::string_view, LiveCommands& out) {
    // The id is ignored, since "command" names a record field and not an argument.
    return fill_from_subcommand(matches, out);
}

// Fields in declaration order; the first that fails ends the extraction.
template <class V>
MaybeError fill_record(ParseMatches& matches, V& record) {
    MaybeError error;
    // The comma stores the result before testing it, and && stops at the first error. If Poll's id
    // is missing, mode is never read. With no fields the fold is empty and error stays unset.
    std::apply(
        [&](const auto&... f) {
            (void)((error = read_field(matches, f.id, record.*(f.member)), !error) && ...);
        },
        V::fields());
    return error;
}

template <class Union, class V>
MaybeError fill_alternative(ParseMatches& matches, Union& out) {
    // emplace discards the alternative held so far, including the default first one, and starts
    // from a fresh V.
    return fill_record(matches, out.value.template emplace<V>());
}

// The variants are tried in declaration order; the record is built in place.
template <class Union, class... Vs>
MaybeError fill_variant(SubcommandMatches& sub, Union& out, std::variant<Vs...>*) {
    using Filler = MaybeError (*)(ParseMatches&, Union&);
    // The two arrays run in parallel: names[i] belongs to fillers[i]. For LiveCommands, "stop"
    // matches at index 1 and calls the filler for live::Stop.
    static constexpr std::string_view names[] = {Vs::command_name...};
    static constexpr Filler fillers[] = {&fill_alternative<Union, Vs>...};
    // A name match is not enough: matches holding an external_id entry are refused even under a
    // known name, and end in the error below.
    for (std::size_t i = 0; i < sizeof...(Vs); ++i)
        if (parser::same_name(names[i], sub.name) && !sub.matches().has_entry(ParseMatches::external_id))
            return fillers[i](sub.matches(), out);
    return ParseError::with_message(ErrorKind::InvalidSubcommand,
                                    caserunner::support::concat("the subcommand '", sub.name, "' wasn't recognized"));
}

template <class Union>
MaybeError fill_from_subcommand(ParseMatches& matches, Union& out) {
    // sub owns the nested matches while fill_variant reads from them by reference.
    std::optional<SubcommandMatches> sub = matches.take_subcommand();
    if (!sub)
        return ParseError::with_message(ErrorKind::MissingSubcommand,
                                        "a subcommand is required but one was not provided");
    // The null pointer carries just the variant type, from which Vs is deduced; it is never
    // dereferenced.
    return fill_variant(*sub, out, static_cast<decltype(Union::value)*>(nullptr));
}

MaybeError fill_cli(ParseMatches& matches, Cli& cli) {
    // The name is checked before the subcommand is taken and before emplace, so a missing or
    // unknown command leaves cli.command empty and counts as success.
    const std::optional<std::string_view> name = matches.matched_subcommand_name();
    if (!name || !is_known_command(*name)) return std::nullopt;
    return fill_from_subcommand(matches, cli.command.emplace());
}

// The public extractions hand out the record alone, or the error alone.
template <class Record, class Fill>
Result<Record> extracted(ParseMatches& matches, Fill fill) {
    // The error lives outside result, so assigning it can safely destroy the partly filled record.
    Result<Record> result(std::in_place);
    if (MaybeError error = fill(matches, result.value())) result = std::move(*error);
    return result;
}

}  // namespace

Result<LiveCommands> LiveCommands::from_matches(ParseMatches& matches) {
    return extracted<LiveCommands>(matches, fill_from_subcommand<LiveCommands>);
}

// Stricter than Cli::from_matches: a missing or unknown subcommand is an error here.
Result<Commands> Commands::from_matches(ParseMatches& matches) {
    return extracted<Commands>(matches, fill_from_subcommand<Commands>);
}

Result<Cli> Cli::from_matches(ParseMatches& matches) { return extracted<Cli>(matches, fill_cli); }

Result<Cli> Cli::parse_command_line(std::span<const std::string_view> args) {
    Result<Cli> result(std::in_place);
    const parser::Command root = build_root_command();
    Result<ParseMatches> matches = parser::parse(root, args);
    if (!matches) {
        // Parser errors are passed on unchanged.
        result = std::move(matches).error();
    } else if (MaybeError error = fill_cli(*matches, result.value())) {
        // Extraction errors start with just a kind and a message, so they are given the root
        // command before they leave; the from_matches functions skip this step.
        error->complete_for(build_root_command());
        result = std::move(*error);
    }
    return result;
}

Result<Cli> Cli::parse_command_line(std::initializer_list<std::string_view> args) {
    return parse_command_line(std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace trelk
