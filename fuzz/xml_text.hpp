#pragma once
// A strict reader for the two XML pieces the JUnit writer makes: the
// character data of an element and the value of a double-quoted attribute.
// Each gives the text an XML 1.0 reader sees, or nothing when the piece is
// not well-formed.

#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

// Content between <e> and </e>: text, CDATA sections and references only.
std::optional<std::string> read_xml_character_data(std::string_view piece);

// What sits between the quotes of name="...", normalised as XML does.
std::optional<std::string> read_xml_attribute(std::string_view piece);

}  // namespace fuzzing
