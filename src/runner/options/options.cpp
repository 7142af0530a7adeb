/*
 * Turns the command line, and the environment read through a callback, into one of three results:
 * a filled options record, a request for help or a one-line error. split first sorts the arguments
 * into free words and values keyed by index in the option table, and parse_runner_options then
 * works through that result step by step. Problems on the command line are returned, while
 * malformed environment values end the process through abort_setting. The first problem met ends
 * the parse, so the order of the steps decides which message the user sees. The gate has to be
 * settled before the options that depend on it.
 */
#include "runner/options/options.hpp"

#include <cstdlib>
#include <map>

#include "caserunner/support/text.hpp"
#include "runner/options/option_table.hpp"
#include "caserunner/support/abort.hpp"

namespace caserunner {
namespace {

using support::concat;

// What splitting found for each option of the table, by table index.
struct Split {
    // Free arguments in the order typed; parse_runner_options uses them as the filters.
    std::vector<std::string> free;
    std::map<std::size_t, std::vector<std::string>> given;  // values ("" for flags)

    // An index equal to the table size, the not-found result of index_of, is never a key here, so
    // an unknown name simply reads as not given.
    bool has(std::size_t index) const { return given.count(index) != 0; }
    // The first value given, or null when the option is absent. front() needs a non-empty list,
    // which holds because split appends a string whenever it creates an entry.
    const std::string* value(std::size_t index) const {
        const auto it = given.find(index);
        return it == given.end() ? nullptr : &it->second.front();
    }
};

// A linear search for the exact name, without abbreviations. The table size stands for not found,
// so split compares against it before indexing the table.
std::size_t index_of(std::string_view long_name) {
    const auto table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].long_name == long_name) return i;
    return table.size();
}

// Same not-found rule as index_of. A zero letter is an ordinary value to this search, which is why
// the cluster loop in split tests for it separately.
std::size_t index_of_letter(char letter) {
    const auto table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].letter == letter) return i;
    return table.size();
}

// Splits the arguments into free arguments and options, or fails with the
// first problem met.
std::variant<Split, OptionError> split(std::span<const std::string_view> args) {
    const auto table = option_table();
    Split out;
    bool options_ended = false;
    // Element 0 is the program name, so the scan starts at 1, and an empty span runs no iteration.
    // take_value also moves i on when it consumes the following argument.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // An empty argument and a lone dash are free arguments too. The empty test has to precede
        // front(), which is undefined on an empty view.
        if (options_ended || arg.empty() || arg.front() != '-' || arg == "-") {
            out.free.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            // The first -- is dropped and everything later is free: a -- --exact -- gives the free
            // arguments a, --exact and --.
            options_ended = true;
            continue;
        }
        // Stores the value of an option that needs one: the attached text if there is any,
        // otherwise the whole next argument, even one that starts with a dash. With --skip
        // --exact, the value of skip is --exact and the exact flag is not set. An attached empty
        // text, as in --skip=, is a value and does not reach for the next argument.
        const auto take_value = [&](std::size_t index, std::string_view typed,
                                    std::optional<std::string_view> attached) -> std::optional<OptionError> {
            if (attached) {
                out.given[index].emplace_back(*attached);
            } else if (i + 1 < args.size()) {
                out.given[index].emplace_back(args[++i]);
            } else {
                return OptionError{concat("Argument to option '", typed, "' missing")};
            }
            return std::nullopt;
        };
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            std::optional<std::string_view> attached;
            // Cuts at the first equals sign, so --skip=a=b gives the name skip and the value a=b.
            if (const auto eq = name.find('='); eq != std::string_view::npos) {
                attached = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            // A one-character name is a short option: --q means -q.
            const std::size_t index = name.size() == 1 ? index_of_letter(name.front()) : index_of(name);
            // --=x leaves an empty name, which is refused whatever the search returned.
            if (index == table.size() || name.empty())
                return OptionError{concat("Unrecognized option: '", name, "'")};
            if (table[index].takes_value()) {
                if (auto error = take_value(index, name, attached)) return *error;
            } else if (attached) {
                return OptionError{concat("Option '", name, "' does not take an argument")};
            } else {
                // A flag stores an empty string, so the length of its list counts how often it was
                // given.
                out.given[index].emplace_back();
            }
            continue;
        }
        // A cluster of short options: -qh, -Zunstable-options.
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const char letter = arg[j];
            const std::size_t index = index_of_letter(letter);
            if (index == table.size() || letter == 0) {
                // Name the whole character, not its first byte.
                const std::size_t length = support::decode_utf8_step(arg, j).length;
                return OptionError{concat("Unrecognized option: '", arg.substr(j, length), "'")};
            }
            // A flag lets the loop go on to the next letter; an option with a value ends the
            // cluster, since the rest of the argument belongs to it.
            if (!table[index].takes_value()) {
                out.given[index].emplace_back();
                continue;
            }
            std::optional<std::string_view> attached;
            // In -Zunstable-options, Z is at j = 1 and substr(2) gives the value. An equals sign
            // is not special here, so -Z=a has the value =a. When the letter comes last,
            // take_value uses the next argument.
            if (j + 1 < arg.size()) attached = arg.substr(j + 1);
            if (auto error = take_value(index, std::string_view(&arg[j], 1), attached)) return *error;
            break;
        }
    }
    // Checked once all arguments are split, so an unknown option or a missing value is reported
    // ahead of a repetition. Flags count as well: giving one twice fails unless the table marks it
    // repeatable. With several repeated options, the earliest in the table is named.
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto it = out.given.find(index);
        if (it != out.given.end() && it->second.size() > 1 && !table[index].repeatable)
            return OptionError{concat("Option '", table[index].name(), "' given more than once")};
    }
    return out;
}

// The second parameter is the noun for the refused thing: json with format begins the message
// with: the "json" format is only accepted.
std::string gate_message(std::string_view name, std::string_view what) {
    return concat("the \"", name, "\" ", what, " is only accepted with -Z unstable-options on a development build");
}

// A malformed value of a setting that is read is fatal.
[[noreturn]] void abort_setting(std::string message) { support::abort_with(std::move(message)); }

// A setting of the test drivers, which write an empty value for an unset one.
std::optional<std::string> non_empty_setting(const Environment& env, std::string_view name) {
    std::optional<std::string> value = env(name);
    if (value && value->empty()) value.reset();
    return value;
}

// The sharding protocol of test drivers: TEST_TOTAL_SHARDS with
// TEST_SHARD_INDEX, or the same pair under GTEST_ names when the first is
// unset. Empty values count as unset, as the drivers write them.
std::optional<Shard> read_shard(const Environment& env) {
    std::string_view total_name = "TEST_TOTAL_SHARDS";
    std::string_view index_name = "TEST_SHARD_INDEX";
    std::optional<std::string> total_text = non_empty_setting(env, total_name);
    std::optional<std::string> index_text = non_empty_setting(env, index_name);
    // The GTEST_ pair is tried when both TEST_ settings are absent. With just one of them set, the
    // names stay as they are and the checks below abort, so the two pairs are never mixed.
    if (!total_text && !index_text) {
        total_name = "GTEST_TOTAL_SHARDS";
        index_name = "GTEST_SHARD_INDEX";
        total_text = non_empty_setting(env, total_name);
        index_text = non_empty_setting(env, index_name);
    }
    if (!total_text && !index_text) return std::nullopt;
    if (!total_text) abort_setting(concat(index_name, " is set, but ", total_name, " is not."));
    if (!index_text) abort_setting(concat(total_name, " is set, but ", index_name, " is not."));
    // The SIZE_MAX bound lets the casts to std::size_t below keep the value.
    const support::DecimalNumber total = support::read_decimal(*total_text, SIZE_MAX);
    if (!total || total.value == 0)
        abort_setting(concat(total_name, " is `", support::shown(*total_text), "`, should be a positive integer."));
    const support::DecimalNumber index = support::read_decimal(*index_text, SIZE_MAX);
    // Indexes count from 0: with a total of 4, indexes 0 to 3 pass and 4 aborts. The total is
    // checked first because this test and its message use it.
    if (!index || index.value >= total.value)
        abort_setting(concat(index_name, " is `", support::shown(*index_text), "`, should be a whole number below ",
                             total_name, " (", std::to_string(total.value), ")."));
    Shard shard;
    shard.index = static_cast<std::size_t>(index.value);
    shard.total = static_cast<std::size_t>(total.value);
    shard.status_file = non_empty_setting(env, "TEST_SHARD_STATUS_FILE");
    return shard;
}

// Parses a warn and a critical time in milliseconds: 50,100 gives 50 and 100. An unset variable
// keeps the fallback, but a set and empty one has no comma and aborts, unlike the settings read
// through non_empty_setting. Equal times are accepted.
TimeThresholds read_thresholds(const Environment& env, std::string_view variable, TimeThresholds fallback) {
    const std::optional<std::string> value = env(variable);
    if (!value) return fallback;
    const auto comma = value->find(',');
    if (comma == std::string::npos)
        abort_setting(concat("Duration variable ", variable, " expected to have 2 numbers separated by comma, but got ",
                             support::shown(*value)));
    const auto read = [&](std::string_view part) {
        const support::DecimalNumber number = support::read_decimal(part);
        if (!number)
            abort_setting(concat("Duration value in variable ", variable, " is expected to be a number, but got ",
                                 support::shown(part)));
        return Milliseconds(number.value);
    };
    const std::string_view text(*value);
    const auto warn = read(text.substr(0, comma));
    const auto critical = read(text.substr(comma + 1));
    if (warn > critical) abort_setting("Test execution warn time should be less or equal to the critical time");
    return {warn, critical};
}

}  // namespace

// None gives an empty text. There is no default label, so a compiler can warn when a new
// enumerator lacks a text.
std::string_view number_error_text(support::NumberError error) noexcept {
    switch (error) {
        case support::NumberError::Empty: return "cannot parse integer from empty string";
        case support::NumberError::InvalidDigit: return "invalid digit found in string";
        case support::NumberError::TooLarge: return "number too large to fit in target type";
        case support::NumberError::None: break;
    }
    return "";
}

std::optional<std::string> process_environment(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy. Text that is not valid UTF-8 is treated as unset.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !support::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

ParsedOptions parse_runner_options(std::span<const std::string_view> args, const Environment& env) {
    const std::string program = args.empty() ? std::string("...") : std::string(args.front());

    // 1. Splitting.
    auto splitting = split(args);
    // A splitting error wins over help: --help with an unknown option reports the option. Help in
    // turn wins over the checks further down, such as a bad --color.
    if (auto* error = std::get_if<OptionError>(&splitting)) return *error;
    // A reference into splitting. The pointers handed out by the value helper point there as well,
    // so splitting has to stay unchanged from here on.
    const Split& given = std::get<Split>(splitting);
    const auto has = [&](std::string_view long_name) { return given.has(index_of(long_name)); };
    const auto value = [&](std::string_view long_name) { return given.value(index_of(long_name)); };
    const std::size_t z_index = index_of_letter('Z');

    // 2. Help ends the parse.
    if (has("help")) return HelpRequested{program};

    // 3. The gate.
    bool gate_open = false;
    if (given.has(z_index)) {
        // Being set is enough, even to an empty string. This is tested before the value of Z, so
        // without the setting any -Z argument reports the build rather than the value.
        if (!env("RUNNER_BOOTSTRAP"))
            return OptionError{"the option \"Z\" is only accepted on a development build, so -Z unstable-options is "
                               "not available here"};
        if (*given.value(z_index) != "unstable-options") return OptionError{"Unrecognized option to `Z`"};
        gate_open = true;
    }

    RunnerOptions options;
    options.list = has("list");
    options.filters = given.free;
    options.exact = has("exact");
    // Reads the whole list directly, because the value helper would hand back just the first
    // entry.
    if (const auto it = given.given.find(index_of("skip")); it != given.given.end()) options.skip = it->second;
    options.run_benchmarks = has("bench");
    // --bench alone turns the cases off, --bench with --test runs both, and without --bench the
    // cases run.
    options.run_cases = !options.run_benchmarks || has("test");
    if (const std::string* path = value("logfile")) options.logfile = *path;

    // 4. Gated flags.
    for (std::string_view name : {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time",
                                  "ensure-time"})
        if (has(name) && !gate_open) return OptionError{gate_message(name, "flag")};
    // Past the loop these flags are either absent or let through by the gate. When several are
    // refused, the first in the loop's order is the one named.
    options.force_run_in_process = has("force-run-in-process");
    options.exclude_should_panic = has("exclude-should-panic");
    options.fail_fast = has("fail-fast");

    // 5. Time settings.
    if (has("report-time") || has("ensure-time")) {
        // The thresholds are read just when a time flag was given, so a malformed
        // RUNNER_TEST_TIME_UNIT cannot abort other runs. The defaults of the record serve as
        // fallbacks, and ensure-time differs from report-time by setting fail_on_excess.
        CaseTimeSettings settings;
        settings.fail_on_excess = has("ensure-time");
        settings.unit = read_thresholds(env, "RUNNER_TEST_TIME_UNIT", settings.unit);
        settings.integration = read_thresholds(env, "RUNNER_TEST_TIME_INTEGRATION", settings.integration);
        settings.doc = read_thresholds(env, "RUNNER_TEST_TIME_DOCTEST", settings.doc);
        options.time_settings = settings;
    }

    // 6. Shuffle.
    if (has("shuffle")) {
        if (!gate_open) return OptionError{gate_message("shuffle", "flag")};
        options.shuffle = true;
    } else if (gate_open) {
        // Without the gate the setting is ignored, not refused. Any text other than 0 turns
        // shuffling on, the empty string included.
        if (const auto setting = env("RUNNER_TEST_SHUFFLE")) options.shuffle = *setting != "0";
    }

    // 7. Shuffle seed.
    if (const std::string* seed = value("shuffle-seed")) {
        // A seed does not by itself set options.shuffle. When the option is given,
        // RUNNER_TEST_SHUFFLE_SEED is not read and so cannot abort.
        if (!gate_open) return OptionError{gate_message("shuffle-seed", "option")};
        const support::DecimalNumber number = support::read_decimal(*seed);
        if (!number)
            return OptionError{
                concat("argument for --shuffle-seed must be a number (error: ", number_error_text(number.error), ")")};
        options.shuffle_seed = number.value;
    } else if (gate_open) {
        if (const auto setting = env("RUNNER_TEST_SHUFFLE_SEED")) {
            const support::DecimalNumber number = support::read_decimal(*setting);
            if (!number)
                abort_setting(concat("RUNNER_TEST_SHUFFLE_SEED is `", support::shown(*setting), "`, should be a number."));
            options.shuffle_seed = number.value;
        }
    }

    // 8. Ignored modes.
    if (has("include-ignored") && has("ignored"))
        return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
    // The conflict was refused above, so at most one of these two lines applies; with neither, the
    // mode stays Honour.
    if (has("include-ignored")) options.ignored_mode = IgnoredMode::Include;
    if (has("ignored")) options.ignored_mode = IgnoredMode::Only;

    // 9. Capture.
    if (has("no-capture") || has("nocapture")) {
        options.no_capture = true;
    } else if (const auto setting = env("RUNNER_TEST_NOCAPTURE")) {
        // Reached when no flag asked for it, so a value of 0 cannot undo the flag.
        options.no_capture = *setting != "0";
    }

    // These switches need no gate. A set variable is on unless it is exactly 0, so an empty value
    // or the word false also turns it on.
    if (const auto setting = env("RUNNER_LIST_DETAILS")) options.list_details = *setting != "0";
    if (const auto setting = env("RUNNER_REQUIRE_MATCH")) options.require_match = *setting != "0";
    options.shard = read_shard(env);
    if (const auto setting = non_empty_setting(env, "RUNNER_SKIP_EXIT_CODE")) {
        // The bound keeps the code within the range of an exit status. Zero, the usual status of
        // success, is refused too: 77 is accepted, 0 and 256 abort.
        const support::DecimalNumber code = support::read_decimal(*setting, 255);
        if (!code || code.value == 0)
            abort_setting(concat("RUNNER_SKIP_EXIT_CODE is `", support::shown(*setting),
                                 "`, should be a whole number from 1 to 255."));
        options.skip_exit_code = static_cast<int>(code.value);
    }
    options.xml_output_file = non_empty_setting(env, "XML_OUTPUT_FILE");
    if (const auto setting = non_empty_setting(env, "RUNNER_REPEAT")) {
        if (*setting == "until-fail") {
            // Zero is the internal mark for repeating until a failure, so a literal 0 is refused
            // below and cannot be taken for it.
            options.repeat = 0;
        } else {
            const support::DecimalNumber count = support::read_decimal(*setting, SIZE_MAX);
            if (!count || count.value == 0)
                abort_setting(concat("RUNNER_REPEAT is `", support::shown(*setting),
                                     "`, should be a positive whole number or `until-fail`."));
            options.repeat = static_cast<std::size_t>(count.value);
        }
    }
    options.timings_file = non_empty_setting(env, "RUNNER_TIMINGS");
    if (const auto setting = env("RUNNER_REPORT_SLOWEST")) options.report_slowest = *setting != "0";

    // 10. Worker threads.
    if (const std::string* threads = value("test-threads")) {
        const support::DecimalNumber number = support::read_decimal(*threads, SIZE_MAX);
        if (!number)
            return OptionError{concat("argument for --test-threads must be a number > 0 (error: ",
                                      number_error_text(number.error), ")")};
        // Zero reads as a valid number, so it needs a test and a message of its own. Without the
        // option test_threads stays empty; RUNNER_TEST_THREADS is not consulted here.
        if (number.value == 0) return OptionError{"argument for --test-threads must not be 0"};
        options.test_threads = static_cast<std::size_t>(number.value);
    }

    // Isolation of the cases from each other.
    const auto read_isolation = [](std::string_view word) -> std::optional<Isolation> {
        // The match is exact and case-sensitive. The empty result lets the two callers below fail
        // in their own way, one by returning an error and the other by aborting.
        if (word == "thread") return Isolation::Thread;
        if (word == "process") return Isolation::Process;
        return std::nullopt;
    };
    if (const std::string* isolation = value("isolation")) {
        if (!gate_open) return OptionError{gate_message("isolation", "option")};
        options.isolation = read_isolation(*isolation);
        if (!options.isolation)
            return OptionError{concat("argument for --isolation must be thread or process (was ", *isolation, ")")};
    } else if (const auto setting = non_empty_setting(env, "RUNNER_ISOLATION")) {
        // Unlike the option, the setting needs no gate, and an empty value leaves the isolation
        // unset.
        options.isolation = read_isolation(*setting);
        if (!options.isolation)
            abort_setting(concat("RUNNER_ISOLATION is `", support::shown(*setting), "`, should be thread or process."));
    }

    // 11. Colour.
    if (const std::string* color = value("color")) {
        // Auto is already the default, but it needs its branch so that the word is not refused.
        if (*color == "auto")
            options.color = ColorMode::Auto;
        else if (*color == "always")
            options.color = ColorMode::Always;
        else if (*color == "never")
            options.color = ColorMode::Never;
        else
            return OptionError{concat("argument for --color must be auto, always, or never (was ", *color, ")")};
    }

    // 12. Format.
    options.format_chosen = value("format") != nullptr || has("quiet");
    // --format wins over --quiet: with --format pretty --quiet the report is pretty.
    if (const std::string* format = value("format")) {
        if (*format == "pretty") {
            options.format = ReportFormat::Pretty;
        } else if (*format == "terse") {
            options.format = ReportFormat::Terse;
        } else if (*format == "json" || *format == "junit") {
            // These two formats need the gate, and the message names the format itself, not the
            // option.
            if (!gate_open) return OptionError{gate_message(*format, "format")};
            options.format = *format == "json" ? ReportFormat::Json : ReportFormat::Junit;
        } else {
            return OptionError{
                concat("argument for --format must be pretty, terse, json or junit (was ", *format, ")")};
        }
    } else if (has("quiet")) {
        options.format = ReportFormat::Terse;
    }

    // 13. Output of passing cases.
    options.show_output = has("show-output");
    return options;
}

}  // namespace caserunner
