/*
 * Builds the text that describes a command: its path, its usage line and its full help. A
 * CommandPath lists commands from the root down; the last one is described, and the earlier ones
 * supply just the leading names. help_text embeds usage_line, and both print arguments through
 * arg_display, which the parser also uses in its messages, so an argument looks the same in usage,
 * help and errors.
 */
#include "caserunner/parser/help.hpp"

#include "caserunner/support/text.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace caserunner::parser {
namespace {

// Falls back to the id in ASCII upper case, so "max-age" becomes "MAX-AGE"; bytes outside a to z
// stay as they are.
std::string value_name_of(const Arg& arg) {
    if (!arg.value_name.empty()) return std::string(arg.value_name);
    std::string name(arg.id);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return name;
}

bool has_options(const Command& command) {
    return std::any_of(command.args.begin(), command.args.end(),
                       [](const Arg& arg) { return arg.form != ArgForm::Positional; });
}

// Two-column rows: the first column padded to a common width, then the text.
using Rows = std::vector<std::pair<std::string, std::string>>;

// Pads by byte length. With "poll" and "status" the width is 6, so "poll" is followed by 4 spaces
// and "status" by 2. The width is the largest size, so the subtraction cannot wrap below zero.
void append_rows(std::string& out, std::string_view heading, const Rows& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const auto& [left, right] : rows) width = std::max(width, left.size());
    out += '\n';
    out += heading;
    out += ":\n";
    for (const auto& [left, right] : rows) {
        out += "  ";
        out += left;
        if (!right.empty()) {
            out.append(width - left.size() + 2, ' ');
            out += right;
        }
        out += '\n';
    }
}

}  // namespace

// A flag gives "--json", an option "--limit <N>", a required positional "<ID>" and an optional one
// "[MODE]"; a repeatable positional gets "..." appended.
std::string arg_display(const Arg& arg) {
    if (arg.form == ArgForm::Flag) return support::concat("--", arg.long_name);
    if (arg.form == ArgForm::Option)
        return support::concat("--", arg.long_name, " <", value_name_of(arg), ">");
    std::string shown = arg.is_required ? support::concat("<", value_name_of(arg), ">")
                                        : support::concat("[", value_name_of(arg), "]");
    if (arg.multiple) shown += "...";
    return shown;
}

std::string command_path_text(CommandPath path) {
    std::string text;
    for (const Command* command : path) {
        if (!text.empty()) text += ' ';
        text += command->name;
    }
    return text;
}

std::string usage_line(CommandPath path) {
    std::string line = command_path_text(path);
    if (path.empty()) return line;
    const Command& command = *path.back();
    if (has_options(command)) line += " [OPTIONS]";
    for (const Arg& arg : command.args) {
        if (arg.form != ArgForm::Positional) continue;
        line += ' ';
        line += arg_display(arg);
    }
    // Angle brackets mark a command the parser insists on, square brackets one that can be left
    // out.
    if (!command.subcommands().empty())
        line += command.needs_subcommand ? " <COMMAND>" : " [COMMAND]";
    return line;
}

std::string help_text(CommandPath path) {
    std::string out;
    if (path.empty()) return out;
    const Command& command = *path.back();
    if (!command.about.empty()) {
        out += command.about;
        out += "\n\n";
    }
    out += "Usage: ";
    out += usage_line(path);
    out += '\n';

    Rows commands;
    for (const Command& sub : command.subcommands())
        if (!sub.is_hidden) commands.emplace_back(std::string(sub.name), std::string(sub.about));
    // Tests the unfiltered list, so the help row appears even when the subcommands are all hidden.
    if (!command.subcommands().empty())
        commands.emplace_back(std::string(kHelpCommandName), std::string(kHelpCommandAbout));
    append_rows(out, "Commands", commands);

    Rows arguments;
    for (const Arg& arg : command.args) {
        if (arg.form != ArgForm::Positional) continue;
        std::string note;
        if (arg.default_value) note = support::concat("[default: ", *arg.default_value, "]");
        arguments.emplace_back(arg_display(arg), std::move(note));
    }
    append_rows(out, "Arguments", arguments);

    Rows options;
    for (const Arg& arg : command.args) {
        if (arg.form == ArgForm::Positional) continue;
        std::string note;
        if (arg.form == ArgForm::Option && arg.default_value)
            note = support::concat("[default: ", *arg.default_value, "]");
        // The four spaces take the place of "-h, " in the last row, so the long names line up.
        options.emplace_back(support::concat("    ", arg_display(arg)), std::move(note));
    }
    options.emplace_back("-h, --help", "Show this help");
    append_rows(out, "Options", options);
    return out;
}

}  // namespace caserunner::parser
