/*
 * Holds a parse mistake or a help request and turns it into text for the user or a debug form. An
 * error starts as a kind and a message; complete_for_path then adds the usage line and command
 * path, add_context adds typed details, and set_help stores ready-made help text. These setters
 * return the same object, so calls can be chained. text() and render() read the stored pieces
 * without changing them. The state sits behind a unique_ptr, so a moved-from error has no data and
 * may only be assigned to or destroyed.
 */
#include "caserunner/parser/error.hpp"

#include "caserunner/parser/help.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner::parser {
namespace {

// The switch has no default label, so compilers can warn when a new kind lacks a key; the return
// after it covers a value outside the enumerators.
std::string_view context_key(ContextKind kind) noexcept {
    switch (kind) {
        case ContextKind::InvalidSubcommand: return "invalid_subcommand";
        case ContextKind::InvalidArgument: return "invalid_argument";
        case ContextKind::InvalidValue: return "invalid_value";
        case ContextKind::SuggestedSubcommand: return "suggested_subcommand";
        case ContextKind::SuggestedArgument: return "suggested_argument";
        case ContextKind::Tip: return "tip";
    }
    return "context";
}

}  // namespace

std::string_view kind_name(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::HelpRequested: return "HelpRequested";
        case ErrorKind::HelpOnEmpty: return "HelpOnEmpty";
        case ErrorKind::InvalidSubcommand: return "InvalidSubcommand";
        case ErrorKind::UnexpectedArgument: return "UnexpectedArgument";
        case ErrorKind::MissingRequiredArgument: return "MissingRequiredArgument";
        case ErrorKind::MissingValue: return "MissingValue";
        case ErrorKind::UnexpectedValue: return "UnexpectedValue";
        case ErrorKind::RepeatedArgument: return "RepeatedArgument";
        case ErrorKind::InvalidValue: return "InvalidValue";
        case ErrorKind::InvalidUtf8: return "InvalidUtf8";
        case ErrorKind::MissingSubcommand: return "MissingSubcommand";
    }
    return "Unknown";
}

// Defined here, so the special members below that create, copy or destroy a Data must stay in this
// source file, where the type is complete.
struct ParseError::Data {
    ErrorKind kind;
    std::string message;
    std::vector<ContextItem> context;
    std::string usage;         // "trelk poll [OPTIONS] <ID> [MODE]", empty until completed
    std::string command_path;  // "trelk poll", for the pointer to --help
    std::string help;          // the help text, for the help kinds
};

ParseError::ParseError(ErrorKind kind, std::string message)
    : data_(std::make_unique<Data>(Data{kind, std::move(message), {}, {}, {}, {}})) {}
ParseError::ParseError(const ParseError& other) : data_(std::make_unique<Data>(*other.data_)) {}
ParseError::ParseError(ParseError&&) noexcept = default;
// Builds the new Data before the old one is released, so if an allocation throws, this error keeps
// its value.
ParseError& ParseError::operator=(const ParseError& other) {
    if (this != &other) data_ = std::make_unique<Data>(*other.data_);
    return *this;
}
ParseError& ParseError::operator=(ParseError&&) noexcept = default;
ParseError::~ParseError() = default;

ErrorKind ParseError::kind() const noexcept { return data_->kind; }
const std::string& ParseError::message() const noexcept { return data_->message; }
std::span<const ContextItem> ParseError::context() const noexcept { return data_->context; }
const std::string& ParseError::usage() const noexcept { return data_->usage; }

ParseError ParseError::with_message(ErrorKind kind, std::string message) {
    return ParseError(kind, std::move(message));
}

// Treats the command as a path of one. The array can be local because both texts are built before
// the call returns.
ParseError& ParseError::complete_for(const Command& command) {
    const Command* path[] = {&command};
    return complete_for_path(path);
}

// The path runs from the root to the command concerned. While usage is empty, text() leaves out
// both the usage line and the pointer to --help.
ParseError& ParseError::complete_for_path(std::span<const Command* const> path) {
    data_->usage = usage_line(path);
    data_->command_path = command_path_text(path);
    return *this;
}

ParseError& ParseError::add_context(ContextKind kind, std::string value) {
    data_->context.push_back({kind, std::move(value)});
    return *this;
}

ParseError& ParseError::set_help(std::string help_text) {
    data_->help = std::move(help_text);
    return *this;
}

// Returns the first item of that kind in the order added, or nullopt. The view points into this
// error's storage, so adding context or destroying the error can invalidate it.
std::optional<std::string_view> ParseError::context_value(ContextKind kind) const noexcept {
    for (const ContextItem& item : data_->context)
        if (item.kind == kind) return item.value;
    return std::nullopt;
}

bool ParseError::shows_help() const noexcept {
    return kind() == ErrorKind::HelpRequested || kind() == ErrorKind::HelpOnEmpty;
}

std::string ParseError::text() const {
    const Data& d = *data_;
    // A help kind without stored help text falls through and is printed as an error.
    if (shows_help() && !d.help.empty()) return d.help;
    // The message and tips quote what the user typed.
    std::string out = "error: ";
    support::append_shown(out, d.message);
    out += '\n';
    for (const ContextItem& item : d.context) {
        switch (item.kind) {
            case ContextKind::SuggestedSubcommand:
            case ContextKind::SuggestedArgument:
                out += support::concat("\n  tip: did you mean '", item.value, "'?\n");
                break;
            case ContextKind::Tip:
                out += "\n  tip: ";
                support::append_shown(out, item.value);
                out += '\n';
                break;
            // The remaining kinds add no line here; context_value() and render() still expose
            // them.
            default: break;
        }
    }
    if (!d.usage.empty()) {
        out += support::concat("\nUsage: ", d.usage, "\n\nFor more information, try '", d.command_path, " --help'.\n");
    }
    return out;
}

std::string ParseError::render() const {
    const Data& d = *data_;
    std::string out = "ParseError { kind: ";
    out += kind_name(d.kind);
    out += ", context: {";
    bool first = true;
    // Writes one field with its separator: a space before the first, a comma and a space before
    // later ones. The same flag picks the closing brace, so no fields give "{}" and one gives "{
    // tip: ... }".
    const auto field = [&](std::string_view key, std::string_view value) {
        out += first ? " " : ", ";
        first = false;
        out += key;
        out += ": ";
        support::append_debug_quoted(out, value);
    };
    for (const ContextItem& item : d.context) field(context_key(item.kind), item.value);
    if (!d.usage.empty()) field("usage", d.usage);
    out += first ? "}" : " }";
    out += ", message: ";
    support::append_debug_quoted(out, d.message);
    out += " }";
    return out;
}

}  // namespace caserunner::parser
