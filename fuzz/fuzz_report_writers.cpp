// The report writers' escaping on any bytes: a strict JSON reader decodes the
// JSON string back to the input, and an XML reader reads the JUnit character
// data and attribute value back to it, after the documented replacements
// (invalid UTF-8 as U+FFFD, what XML cannot hold as \u{hex}, and XML's own
// carriage-return handling in character data).

#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "caserunner/support/text.hpp"
#include "runner/reports/json_reporter.hpp"
#include "runner/reports/junit_reporter.hpp"
#include "helpers/json_line.hpp"
#include "xml_text.hpp"

namespace {

bool xml_can_hold(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
}

// The input as the JUnit writer means it to read back.
std::string documented_xml_text(std::string_view input) {
    const std::string text = caserunner::support::to_valid_utf8(input);
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const caserunner::support::Utf8Step step = caserunner::support::decode_utf8_step(text, pos);
        if (xml_can_hold(step.code_point)) out.append(text, pos, step.length);
        else caserunner::support::append_code_point_escape(out, step.code_point);
        pos += step.length;
    }
    return out;
}

std::string without_carriage_returns(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') out += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string line = "{ \"text\": \"";
    caserunner::append_json_escaped(line, input);
    line += "\" }";
    const auto object = testing_support::read_json_object(line);
    if (!object) fuzzing::fail("a JSON string a strict reader rejects", line);
    if (object->at("text") != caserunner::support::to_valid_utf8(input)) fuzzing::fail("a JSON string reads back wrong", line);

    const std::string expected = documented_xml_text(input);
    const std::string data_piece = caserunner::junit_character_data(input);
    const auto text = fuzzing::read_xml_character_data(data_piece);
    if (!text) fuzzing::fail("ill-formed character data", data_piece);
    if (*text != without_carriage_returns(expected)) fuzzing::fail("character data reads back wrong", data_piece);

    const std::string attribute_piece = caserunner::junit_attribute(input);
    const auto value = fuzzing::read_xml_attribute(attribute_piece);
    if (!value) fuzzing::fail("an ill-formed attribute value", attribute_piece);
    if (*value != expected) fuzzing::fail("an attribute value reads back wrong", attribute_piece);
    return 0;
}
