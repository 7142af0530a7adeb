// The runner's command line and environment settings from any input: words
// that begin with byte 0x01 are settings (NAME=VALUE), the others arguments.
// Reading gives options, help or an error line that is safe to print; only a
// malformed setting may abort, through the abort facility, with a safe text.

#include <cstdint>
#include <map>
#include <string>

#include "fuzz_input.hpp"
#include "caserunner/support/text.hpp"
#include "runner/options/options.hpp"
#include "caserunner/support/abort.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> args = {"prog"};
    std::map<std::string, std::string, std::less<>> settings;
    for (const std::string_view word : fuzzing::split_words(data, size)) {
        if (!word.starts_with('\x01')) {
            args.push_back(word);
            continue;
        }
        const std::string_view entry = word.substr(1);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos) settings[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    const caserunner::Environment environment = [&](std::string_view name) -> std::optional<std::string> {
        const auto it = settings.find(name);
        if (it == settings.end() || !caserunner::support::is_valid_utf8(it->second)) return std::nullopt;
        return it->second;
    };
    try {
        const caserunner::ParsedOptions parsed = caserunner::parse_runner_options(args, environment);
        if (const auto* error = std::get_if<caserunner::OptionError>(&parsed)) {
            const std::string line = caserunner::support::shown(error->message);
            if (line.find('\n') != std::string::npos || !fuzzing::is_safe_text(line))
                fuzzing::fail("an option error is not one safe line", line);
        }
    } catch (const caserunner::support::Abort& abort) {
        if (abort.message().find('\n') != std::string::npos || !fuzzing::is_safe_text(abort.message()))
            fuzzing::fail("a settings abort is not one safe line", abort.message());
    }
    return 0;
}
