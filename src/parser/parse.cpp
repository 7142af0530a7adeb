/*
 * Walks the argument words once, left to right, and turns them into a chain of ParseMatches, one
 * per command. step sorts a word into an option, a command name or a positional; convert turns
 * text into a typed Value; descend closes the current level and opens the next. finish_level fills
 * defaults and checks requirements, so it must run after a level's last word. The first mistake or
 * help request ends the walk, and parse returns it in place of the partial matches.
 */
#include "caserunner/parser/parse.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "caserunner/parser/help.hpp"
#include "support/number.hpp"
#include "parser/suggest.hpp"
#include "caserunner/support/text.hpp"
#include "caserunner/support/abort.hpp"

namespace caserunner::parser {
namespace {

std::string quoted(std::string_view word) {
    std::string out = "'";
    support::append_valid_utf8(out, word);
    out += '\'';
    return out;
}

// max is the limit of the argument's type, so a U32 argument reports "at most 4294967295".
std::string number_problem(support::NumberError error, std::uint64_t max) {
    switch (error) {
        case support::NumberError::Empty: return "a number is expected, not an empty value";
        case support::NumberError::InvalidDigit: return "not an unsigned decimal number";
        case support::NumberError::TooLarge:
            return support::concat("the number is too large (at most ", std::to_string(max), ")");
        case support::NumberError::None: break;
    }
    return "not a number";
}

// One Matcher serves one run. level_ points at the matches of the deepest command so far, and the
// root must not move during the run because root_ and level_ refer to it.
class Matcher {
public:
    Matcher(ParseMatches& root, std::span<const std::string_view> args)
        : args_(args), root_(root), level_(&root) {}

    // Fills the root matches; a mistake or a help request comes back instead.
    std::optional<ParseError> run() {
        // Starts at 1 to skip the program name. The index is a member because long_option advances
        // it when it takes the next word as a value.
        for (index_ = 1; index_ < args_.size(); ++index_) {
            if (auto error = step(args_[index_])) return error;
            // Help arrives through help_ and not as the result of step. Returning here skips
            // finish_level, so "--help" works while required arguments of the current command are
            // still missing.
            if (help_) return std::move(help_);
        }
        return finish_level(/*last=*/true);
    }

private:
    const Command& command() const { return level_->command(); }

    // The order of the tests matters. After "--", or once a trailing argument has begun, words are
    // values even if they look like options or are "--" again. Command names count only until this
    // level's first positional; options before them do not change that.
    std::optional<ParseError> step(std::string_view word) {
        if (escaped_ || trailing_) return positional(word);
        if (word == "--") {
            escaped_ = true;
            return std::nullopt;
        }
        if (word.size() > 2 && word.starts_with("--")) return long_option(word);
        // The length test comes first to keep front() off an empty word; a lone "-" also passes on
        // to the tests below.
        if (word.size() > 1 && word.front() == '-') {
            if (word == "-h") return help_for_current();
            return unexpected_dash_word(word);
        }
        if (!got_positional_ && !command().subcommands().empty()) {
            // Where only a command word can stand, a lone "-" is a dash word too.
            if (word == "-" && first_positional() == nullptr) return unexpected_dash_word(word);
            // A defined command wins over the built-in help word, and both win over a positional
            // value. Writing "--" first forces the value.
            if (const Command* sub = command().find_subcommand(word)) return descend(*sub);
            if (word == kHelpCommandName) return help_command();
            if (first_positional() == nullptr) return invalid_subcommand(word);
        }
        return positional(word);
    }

    // --- positionals --------------------------------------------------------

    const Arg* first_positional() const { return nth_positional(0, nullptr); }

    // Counts positionals among args, which also hold options. With --json, ID and MODE in that
    // order, n = 1 returns MODE and sets arg_index to 2. A null result means there is no such
    // slot.
    const Arg* nth_positional(std::size_t n, std::size_t* arg_index) const {
        const auto& args = command().args;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i].form != ArgForm::Positional) continue;
            if (n == 0) {
                if (arg_index != nullptr) *arg_index = i;
                return &args[i];
            }
            --n;
        }
        return nullptr;
    }

    std::optional<ParseError> positional(std::string_view word) {
        std::size_t arg_index = 0;
        const Arg* arg = nth_positional(positional_index_, &arg_index);
        if (arg == nullptr) return surplus_word(word);
        Value value;
        if (auto error = convert(*arg, word, value)) return error;
        level_->store_at(arg_index, value);
        got_values_ = true;
        got_positional_ = true;
        // A repeatable argument keeps positional_index_ on itself, so it takes the remaining
        // positional words and one defined after it gets none. With is_trailing, its first value
        // also turns later dash words into values.
        if (arg->multiple) {
            if (arg->is_trailing) trailing_ = true;
        } else {
            ++positional_index_;
        }
        return std::nullopt;
    }

    // --- options and flags ----------------------------------------------------

    std::optional<ParseError> long_option(std::string_view word) {
        std::string_view name = word.substr(2);
        std::optional<std::string_view> attached;
        // Splits at the first '=', so "--expr=a=b" gives the value "a=b". "--expr=" gives an empty
        // value, which is not the same as none.
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
            attached = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto& args = command().args;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const Arg& arg = args[i];
            if (arg.form == ArgForm::Positional || !same_name(arg.long_name, name)) continue;
            // Defaults are filled in later, by finish_level, so present here means the argument
            // was already given.
            if (level_->present_at(i) && !arg.multiple)
                return error(ErrorKind::RepeatedArgument,
                             support::concat("the argument ", quoted(arg_display(arg)), " was given more than once"));
            Value value;
            if (arg.form == ArgForm::Flag) {
                if (attached)
                    return error(ErrorKind::UnexpectedValue,
                                 support::concat("the flag ", quoted(arg_display(arg)), " takes no value, but was given ",
                                        quoted(*attached)));
                value = Value::of_bool(true);
            } else {
                std::string_view raw;
                if (attached) {
                    raw = *attached;
                } else if (index_ + 1 < args_.size()) {
                    // Takes the next word whatever it looks like: "--limit -5" passes "-5" to
                    // convert.
                    raw = args_[++index_];
                } else {
                    return error(ErrorKind::MissingValue,
                                 support::concat("the option ", quoted(arg_display(arg)), " needs a value, but none was given"));
                }
                if (auto problem = convert(arg, raw, value)) return problem;
            }
            level_->store_at(i, value);
            got_values_ = true;
            return std::nullopt;
        }
        // Checked after the command's own options, so a defined option named help takes
        // precedence.
        if (name == "help") return help_for_current();
        return unknown_option(word, name);
    }

    // --- conversion -----------------------------------------------------------

    std::optional<ParseError> convert(const Arg& arg, std::string_view raw, Value& out) {
        // out is written only on success. Defaults are read through here as well as typed words,
        // so a default has to follow the same spelling rules.
        switch (arg.type) {
            case ValueType::Text:
                if (!support::is_valid_utf8(raw)) {
                    ParseError e = error(ErrorKind::InvalidUtf8, support::concat("the value for ", quoted(arg_display(arg)),
                                                                        " is not valid UTF-8: ", quoted(raw)));
                    e.add_context(ContextKind::InvalidArgument, arg_display(arg));
                    return e;
                }
                out = Value::of_text(raw);
                return std::nullopt;
            case ValueType::U64:
            case ValueType::U32: {
                // The limit goes to read_decimal, and the narrowing cast below relies on larger
                // numbers having been turned down there.
                const std::uint64_t max = arg.type == ValueType::U32
                                              ? std::numeric_limits<std::uint32_t>::max()
                                              : std::numeric_limits<std::uint64_t>::max();
                const support::DecimalNumber number = support::read_decimal(raw, max);
                if (!number) {
                    ParseError e = error(ErrorKind::InvalidValue,
                                         support::concat("invalid value ", quoted(raw), " for ", quoted(arg_display(arg)),
                                                ": ", number_problem(number.error, max)));
                    e.add_context(ContextKind::InvalidArgument, arg_display(arg));
                    e.add_context(ContextKind::InvalidValue, support::to_valid_utf8(raw));
                    return e;
                }
                out = arg.type == ValueType::U32 ? Value::of_u32(static_cast<std::uint32_t>(number.value))
                                                 : Value::of_u64(number.value);
                return std::nullopt;
            }
            case ValueType::Bool:
                if (raw == "true" || raw == "false") {
                    out = Value::of_bool(raw == "true");
                    return std::nullopt;
                }
                return error(ErrorKind::InvalidValue,
                             support::concat("invalid value ", quoted(raw), " for ", quoted(arg_display(arg)),
                                    ": expected true or false"));
        }
        return std::nullopt;
    }

    // --- levels ---------------------------------------------------------------

    std::optional<ParseError> descend(const Command& sub) {
        // The parent must be finished while level_ still points to it, so that its defaults go in
        // the right place and its errors show its own usage. last is false because a command has
        // been named, which rules out the empty-help and needs-a-command checks.
        if (auto problem = finish_level(/*last=*/false)) return problem;
        level_ = &level_->start_subcommand(sub.name, sub);
        positional_index_ = 0;
        got_values_ = false;
        got_positional_ = false;
        trailing_ = false;
        return std::nullopt;
    }

    // Fills defaults and checks what the finished command needs.
    std::optional<ParseError> finish_level(bool last) {
        const Command& cmd = command();
        // Comes before the required-argument check, so a bare command shows its help instead of a
        // list of missing arguments. A "--" alone does not set got_values_.
        if (last && cmd.shows_help_when_empty && !got_values_ && level_->matched_subcommand_name() == std::nullopt) {
            const auto chain = path();
            ParseError e(ErrorKind::HelpOnEmpty, support::concat("nothing followed ", quoted(command_path_text(chain))));
            e.complete_for_path(chain);
            e.set_help(help_text(chain));
            return e;
        }
        std::string missing;
        std::size_t missing_count = 0;
        for (std::size_t i = 0; i < cmd.args.size(); ++i) {
            if (level_->present_at(i)) continue;
            const Arg& arg = cmd.args[i];
            // A default wins over is_required. One that does not convert is a mistake in the
            // command definition, not in the user's input, so it aborts instead of becoming a
            // ParseError.
            if (arg.default_value) {
                Value value;
                if (auto problem = convert(arg, *arg.default_value, value))
                    support::abort_with(
                        support::concat("the default of `", arg.id, "` does not read as its type: ", problem->message()));
                level_->store_at(i, value);
            } else if (arg.is_required) {
                // Collects the names so that one error lists them together. With <ID> and <URL>
                // absent, missing is " <ID>, <URL>", and its leading space follows the colon of
                // the message.
                missing += missing_count++ == 0 ? " " : ", ";
                missing += arg_display(arg);
            }
        }
        if (missing_count > 0)
            return error(ErrorKind::MissingRequiredArgument,
                         (missing_count == 1 ? "missing required argument:" : "missing required arguments:") +
                             missing);
        if (last && cmd.needs_subcommand && !level_->matched_subcommand_name())
            return error(ErrorKind::MissingSubcommand,
                         support::concat(quoted(command_path_text(path())), " needs a command, but none was given"));
        return std::nullopt;
    }

    // --- help -----------------------------------------------------------------

    std::optional<ParseError> help_for_current() {
        help_ = help_error(path());
        return std::nullopt;
    }

    // help [COMMAND...]: the help of the named command, from the current one.
    std::optional<ParseError> help_command() {
        // Looks ahead over the definitions without starting matches or moving index_, so required
        // arguments play no part; the run ends after this in either case. "help poll" gives poll's
        // help, and a further "help" word ends the list, so "help poll help" gives the same.
        std::vector<const Command*> chain = path();
        for (std::size_t i = index_ + 1; i < args_.size(); ++i) {
            const std::string_view word = args_[i];
            if (word == kHelpCommandName) break;
            const Command* sub = chain.back()->find_subcommand(word);
            if (sub == nullptr) {
                ParseError e(ErrorKind::InvalidSubcommand, support::concat("unrecognized command ", quoted(word)));
                e.add_context(ContextKind::InvalidSubcommand, support::to_valid_utf8(word));
                add_command_suggestion(e, *chain.back(), word);
                // chain holds the commands recognized so far, so the usage shown belongs to the
                // last of them.
                e.complete_for_path(chain);
                return e;
            }
            chain.push_back(sub);
        }
        help_ = help_error(chain);
        return std::nullopt;
    }

    static ParseError help_error(const std::vector<const Command*>& chain) {
        ParseError e(ErrorKind::HelpRequested, support::concat("help for ", quoted(command_path_text(chain))));
        e.complete_for_path(chain);
        e.set_help(help_text(chain));
        return e;
    }

    // --- mistakes ---------------------------------------------------------------

    std::vector<const Command*> path() const {
        // The root is pushed first, so the result has at least one entry, which help_command
        // relies on when it calls back().
        std::vector<const Command*> chain;
        for (const ParseMatches* m = &root_; m != nullptr; m = m->subcommand_matches())
            chain.push_back(&m->command());
        return chain;
    }

    ParseError error(ErrorKind kind, std::string message) const {
        ParseError e(kind, std::move(message));
        e.complete_for_path(path());
        return e;
    }

    static void add_command_suggestion(ParseError& e, const Command& cmd, std::string_view word) {
        // Hidden commands are left out so that a suggestion does not reveal them; the built-in
        // help word is added by hand.
        std::vector<std::string_view> names;
        for (const Command& sub : cmd.subcommands())
            if (!sub.is_hidden) names.push_back(sub.name);
        names.push_back(kHelpCommandName);
        if (auto best = closest_name(word, names))
            e.add_context(ContextKind::SuggestedSubcommand, std::string(*best));
    }

    ParseError invalid_subcommand(std::string_view word) const {
        ParseError e = error(ErrorKind::InvalidSubcommand, support::concat("unrecognized command ", quoted(word)));
        e.add_context(ContextKind::InvalidSubcommand, support::to_valid_utf8(word));
        add_command_suggestion(e, command(), word);
        return e;
    }

    // word is the full text for the message, while name has lost its dashes and value for the
    // comparison: "--limt=5" is compared as "limt".
    ParseError unknown_option(std::string_view word, std::string_view name) const {
        ParseError e = error(ErrorKind::UnexpectedArgument, support::concat("unexpected argument ", quoted(word)));
        e.add_context(ContextKind::InvalidArgument, support::to_valid_utf8(word));
        std::vector<std::string_view> names;
        for (const Arg& arg : command().args)
            if (arg.form != ArgForm::Positional) names.push_back(arg.long_name);
        names.push_back("help");
        if (auto best = closest_name(name, names))
            e.add_context(ContextKind::SuggestedArgument, support::concat("--", *best));
        return e;
    }

    ParseError unexpected_dash_word(std::string_view word) const {
        ParseError e = error(ErrorKind::UnexpectedArgument, support::concat("unexpected argument ", quoted(word)));
        e.add_context(ContextKind::InvalidArgument, support::to_valid_utf8(word));
        // The tip needs an open positional slot, since otherwise the word would be surplus even
        // after "--". For "-5" it reads: to pass '-5' as a value, use '-- -5'.
        if (nth_positional(positional_index_, nullptr) != nullptr)
            e.add_context(ContextKind::Tip,
                          support::concat("to pass ", quoted(word), " as a value, use '-- ", support::to_valid_utf8(word), "'"));
        return e;
    }

    // Reached once positional_index_ has passed the last positional. A repeatable one holds the
    // index in place, so here each positional took one word and count is the exact maximum.
    ParseError surplus_word(std::string_view word) const {
        ParseError e = error(ErrorKind::UnexpectedArgument, support::concat("unexpected argument ", quoted(word)));
        e.add_context(ContextKind::InvalidArgument, support::to_valid_utf8(word));
        std::size_t count = 0;
        while (nth_positional(count, nullptr) != nullptr) ++count;
        const std::string who = quoted(command_path_text(path()));
        if (count == 0)
            e.add_context(ContextKind::Tip, support::concat(who, " takes no arguments"));
        else
            e.add_context(ContextKind::Tip, support::concat(who, " takes at most ", std::to_string(count),
                                                   count == 1 ? " argument" : " arguments"));
        return e;
    }

    std::span<const std::string_view> args_;
    ParseMatches& root_;
    ParseMatches* level_;
    std::size_t index_ = 1;
    // Counts positionals of the current command; it is not a position in args.
    std::size_t positional_index_ = 0;
    bool got_values_ = false;
    // Set by positionals alone, unlike got_values_, so options can still stand before a command
    // name.
    bool got_positional_ = false;
    // Not reset by descend, because after "--" no word is read as a command.
    bool escaped_ = false;
    bool trailing_ = false;
    std::optional<ParseError> help_;
};

}  // namespace

// The matches keep a pointer to root, so root must outlive the result.
Result<ParseMatches> parse(const Command& root, std::span<const std::string_view> args) {
    Result<ParseMatches> result(std::in_place, root);
    // The Matcher writes into the matches inside result. It is a temporary, destroyed before the
    // assignment replaces those matches with the error, so no reference to them is left.
    if (auto error = Matcher(result.value(), args).run()) result = std::move(*error);
    return result;
}

}  // namespace caserunner::parser
