#pragma once
// ParseError: why a command line was not accepted, or a request for help.
// It is a value; the parser never prints it. text() is what a program shows
// the user, render() a one-line diagnostic form for logs and failure messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caserunner/parser/command.hpp"

namespace caserunner::parser {

enum class ErrorKind : std::uint8_t {
    HelpRequested,            // -h, --help or the help command
    HelpOnEmpty,              // nothing followed a command that shows its help then
    InvalidSubcommand,        // a word that names no command
    UnexpectedArgument,       // a surplus word or an undeclared option
    MissingRequiredArgument,  // a required argument was not given
    MissingValue,             // an option at the end, without its value
    UnexpectedValue,          // a flag given a value with '='
    RepeatedArgument,         // an option or flag given twice
    InvalidValue,             // a value that does not read as its declared type
    InvalidUtf8,              // a text value that is not valid UTF-8
    MissingSubcommand,        // a command that needs a subcommand got none
};

std::string_view kind_name(ErrorKind kind) noexcept;

enum class ContextKind : std::uint8_t {
    InvalidSubcommand,
    InvalidArgument,
    InvalidValue,
    SuggestedSubcommand,
    SuggestedArgument,
    Tip,
};

struct ContextItem {
    ContextKind kind;
    std::string value;
};

class ParseError {
public:
    ParseError(ErrorKind kind, std::string message);
    ParseError(const ParseError& other);
    ParseError(ParseError&&) noexcept;
    ParseError& operator=(const ParseError& other);
    ParseError& operator=(ParseError&&) noexcept;
    ~ParseError();
    static ParseError with_message(ErrorKind kind, std::string message);

    // Finishes an error against a command: its usage line and the command to
    // point at for more help. Errors from matching arrive finished already.
    ParseError& complete_for(const Command& command);
    // The same for a command reached through a path of commands, root first.
    ParseError& complete_for_path(std::span<const Command* const> path);

    ParseError& add_context(ContextKind kind, std::string value);
    ParseError& set_help(std::string help_text);

    ErrorKind kind() const noexcept;
    const std::string& message() const noexcept;
    std::span<const ContextItem> context() const noexcept;
    std::optional<std::string_view> context_value(ContextKind kind) const noexcept;
    const std::string& usage() const noexcept;

    // A help display rather than a mistake: the help is the text to show.
    bool shows_help() const noexcept;
    // The user asked for help (as opposed to help shown for an empty command).
    bool is_help_request() const noexcept { return kind() == ErrorKind::HelpRequested; }

    // The full text for the user, ending in a line break.
    std::string text() const;
    // One line: ParseError { kind: ..., context: { ... }, message: "..." }.
    std::string render() const;

private:
    // Errors are rare and results are moved often: keep the value one pointer.
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace caserunner::parser
