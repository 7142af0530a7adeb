#pragma once
// Declarations of a command line as plain constexpr data: commands with their
// arguments, one argument group and subcommands, all in declaration order.
// A Command is a small value of views onto storage that outlives it (static
// tables in practice), so building a tree costs no allocation at all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace caserunner::parser {

// Equality of short names, inline: cheaper than a library compare for the
// few bytes of a command or argument name, and most pairs differ at once.
constexpr bool same_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

enum class ValueType : std::uint8_t { Text, U64, U32, Bool };
enum class ArgForm : std::uint8_t { Positional, Option, Flag };
enum class ArgAction : std::uint8_t { Store, Append, SetTrue };

struct Arg {
    std::string_view id;
    ArgForm form = ArgForm::Positional;
    std::string_view long_name;  // options and flags, without the leading "--"
    std::string_view value_name;
    bool is_required = false;
    std::optional<std::string_view> default_value;
    ArgAction action = ArgAction::Store;
    bool multiple = false;  // one or more values
    bool is_trailing = false;
    ValueType type = ValueType::Text;

    static constexpr Arg positional(std::string_view id) {
        Arg arg;
        arg.id = id;
        return arg;
    }
    // A long option that takes exactly one value per occurrence.
    static constexpr Arg option(std::string_view id, std::string_view long_name) {
        Arg arg;
        arg.id = id;
        arg.form = ArgForm::Option;
        arg.long_name = long_name;
        return arg;
    }
    // A flag without value: stored true when given, false when absent.
    static constexpr Arg flag(std::string_view id, std::string_view long_name) {
        Arg arg;
        arg.id = id;
        arg.form = ArgForm::Flag;
        arg.long_name = long_name;
        arg.action = ArgAction::SetTrue;
        arg.type = ValueType::Bool;
        arg.default_value = "false";
        return arg;
    }

    constexpr Arg value_named(std::string_view name) const {
        Arg arg = *this;
        arg.value_name = name;
        return arg;
    }
    constexpr Arg required() const {
        Arg arg = *this;
        arg.is_required = true;
        return arg;
    }
    constexpr Arg defaults_to(std::string_view value) const {
        Arg arg = *this;
        arg.default_value = value;
        return arg;
    }
    constexpr Arg typed(ValueType value_type) const {
        Arg arg = *this;
        arg.type = value_type;
        return arg;
    }
    // A last positional that takes one or more values, every later element
    // included, also those that begin with '-'.
    constexpr Arg trailing() const {
        Arg arg = *this;
        arg.action = ArgAction::Append;
        arg.multiple = true;
        arg.is_trailing = true;
        return arg;
    }

    constexpr bool takes_value() const noexcept { return form != ArgForm::Flag; }
};

struct ArgGroup {
    std::string_view id;
    std::span<const std::string_view> members;
};

struct Command {
    std::string_view name;
    std::string_view about;
    std::span<const std::string_view> hidden_aliases;
    bool is_hidden = false;
    bool shows_help_when_empty = false;
    bool needs_subcommand = false;
    std::optional<ArgGroup> group;
    std::span<const Arg> args;
    // Pointer and count rather than a span: Command is incomplete here.
    const Command* subcommand_data = nullptr;
    std::size_t subcommand_count = 0;

    constexpr Command(std::string_view command_name, std::string_view about_text)
        : name(command_name), about(about_text) {}

    constexpr std::span<const Command> subcommands() const noexcept {
        return {subcommand_data, subcommand_count};
    }

    constexpr Command hidden() const {
        Command c = *this;
        c.is_hidden = true;
        return c;
    }
    constexpr Command aliases(std::span<const std::string_view> names) const {
        Command c = *this;
        c.hidden_aliases = names;
        return c;
    }
    constexpr Command help_when_empty() const {
        Command c = *this;
        c.shows_help_when_empty = true;
        return c;
    }
    constexpr Command subcommand_required() const {
        Command c = *this;
        c.needs_subcommand = true;
        return c;
    }
    constexpr Command with_group(std::string_view id, std::span<const std::string_view> members) const {
        Command c = *this;
        c.group = ArgGroup{id, members};
        return c;
    }
    constexpr Command with_args(std::span<const Arg> declared) const {
        Command c = *this;
        c.args = declared;
        return c;
    }
    constexpr Command with_subcommands(std::span<const Command> declared) const {
        Command c = *this;
        c.subcommand_data = declared.data();
        c.subcommand_count = declared.size();
        return c;
    }

    // The declaration of an argument id, or nullptr.
    constexpr const Arg* find_arg(std::string_view arg_id) const noexcept {
        for (const Arg& arg : args)
            if (same_name(arg.id, arg_id)) return &arg;
        return nullptr;
    }
    // The subcommand selected by a word (its name or a hidden alias), or nullptr.
    constexpr const Command* find_subcommand(std::string_view word) const noexcept {
        for (const Command& sub : subcommands()) {
            if (same_name(sub.name, word)) return &sub;
            for (std::string_view alias : sub.hidden_aliases)
                if (same_name(alias, word)) return &sub;
        }
        return nullptr;
    }
};

// The ids of an argument array, for a group whose members are all of them:
// `cmd.with_group("Setup", ids_of<setup_args>)`.
template <const auto& Args>
inline constexpr auto ids_of = [] {
    std::array<std::string_view, std::size(Args)> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = Args[i].id;
    return ids;
}();

}  // namespace caserunner::parser
