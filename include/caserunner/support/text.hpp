#pragma once
// Text helpers shared by the parser, the records and the runner: UTF-8
// checking and repair, and the one-line debug quoting of strings.

#include <cstddef>
#include <string>
#include <string_view>

namespace caserunner::support {

// Joins pieces of text into one string with a single allocation.
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    const std::string_view views[] = {std::string_view(pieces)...};
    std::size_t size = 0;
    for (std::string_view v : views) size += v.size();
    std::string out;
    out.reserve(size);
    for (std::string_view v : views) out.append(v);
    return out;
}

// U+FFFD, what every ill-formed UTF-8 subsequence is repaired to.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step of UTF-8 decoding at `pos`: the code point and the bytes it spans.
// An ill-formed sequence yields valid = false and spans its maximal subpart
// (at least one byte), so that each such subpart becomes one U+FFFD.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};
Utf8Step decode_utf8_step(std::string_view text, std::size_t pos) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// The text with every ill-formed subsequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
void append_valid_utf8(std::string& out, std::string_view text);

// Appends the UTF-8 form of a code point; one that is not a Unicode scalar
// value (a surrogate, or beyond U+10FFFF) becomes U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// Whether debug quoting writes this code point (at or above U+0080) as \u{...}.
bool is_escaped_beyond_ascii(char32_t code_point) noexcept;
// Version of the Unicode Character Database behind is_escaped_beyond_ascii.
std::string_view unicode_version() noexcept;

// Appends \u{hex}: the escape form of a code point in renderings.
void append_code_point_escape(std::string& out, char32_t code_point);

// Text as an error message shows what the user typed: invalid UTF-8 repaired
// with U+FFFD and control characters (C0, DEL, C1) written \u{hex}, so that
// input can neither forge a line of its own nor drive the terminal.
void append_shown(std::string& out, std::string_view text);
std::string shown(std::string_view text);

// "text" with \" \\ \t \n \r \0 and \u{hex} escapes; never holds a line break.
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

}  // namespace caserunner::support
