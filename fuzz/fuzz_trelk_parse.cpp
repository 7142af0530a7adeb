// The trelk parse entry on any argument vector, then the rendering of what it
// gives: a record renders on one line; an error renders on one line and its
// user text is safe to print.

#include <cstdint>

#include "trelk/records.hpp"
#include "trelk/render.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> args = fuzzing::split_words(data, size);
    args.insert(args.begin(), "trelk");
    const caserunner::parser::Result<trelk::Cli> result = trelk::Cli::parse_command_line(args);
    if (result) {
        if (!result->command) fuzzing::fail("a parsed command line without a command", "");
        const std::string line = trelk::render(*result->command);
        if (line.find('\n') != std::string::npos) fuzzing::fail("a rendering spans lines", line);
        return 0;
    }
    const caserunner::parser::ParseError& error = result.error();
    const std::string line = error.render();
    if (line.find('\n') != std::string::npos || !fuzzing::is_safe_text(line))
        fuzzing::fail("an error rendering is not one safe line", line);
    const std::string text = error.text();
    if (text.empty() || text.back() != '\n') fuzzing::fail("an error text does not end its line", text);
    if (!fuzzing::is_safe_text(text)) fuzzing::fail("an error text is not safe to print", text);
    return 0;
}
