/*
 * Decodes, checks, repairs and escapes UTF-8 text. One decoding step underlies the rest: it reads
 * a code point, or a malformed stretch, at a position and says how many bytes to move on. The
 * loops here add that length until the text ends, so a step must cover at least one byte. Callers
 * differ in what they do with a step: reject the text, substitute the replacement character, or
 * write an escape.
 */
#include "caserunner/support/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace caserunner::support {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "support/unicode_escape_table.inc"

constexpr bool is_continuation(unsigned char byte, unsigned char low = 0x80,
                               unsigned char high = 0xBF) noexcept {
    return byte >= low && byte <= high;
}


}  // namespace

// Needs pos < text.size(), since the lead byte is read unchecked. An invalid step gives U+FFFD and
// a length of 1 to 3.
Utf8Step decode_utf8_step(std::string_view text, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t cp = 0;
    // The second byte's range is narrowed for some leads, which rules out overlong forms,
    // surrogates and values too large without a check on the finished code point.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes.
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
        // upwards are each skipped singly.
        return {0xFFFD, 1, false};
    }
    std::size_t taken = 1;
    while (taken < length) {
        if (pos + taken >= text.size()) return {0xFFFD, taken, false};
        const unsigned char next = byte(pos + taken);
        const bool ok = taken == 1 ? is_continuation(next, second_low, second_high)
                                   : is_continuation(next);
        // The offending byte is left out of the length, so it is decoded next as a lead: E2 82 41
        // gives one invalid step of 2 bytes, then 'A'.
        if (!ok) return {0xFFFD, taken, false};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
        ++taken;
    }
    return {cp, length, true};
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Fast path over ASCII runs, the common case for command lines.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = decode_utf8_step(text, pos);
        if (!step.valid) return false;
        pos += step.length;
    }
    return true;
}

// A truncated sequence becomes one replacement character, not one per byte.
void append_valid_utf8(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = decode_utf8_step(text, pos);
        if (step.valid)
            out.append(text.substr(pos, step.length));
        else
            out.append(kReplacementCharacter);
        pos += step.length;
    }
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    append_valid_utf8(out, text);
    return out;
}

// Surrogates and values above U+10FFFF have no UTF-8 form and become the replacement character, so
// what is appended for a code point stays well formed.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            out.append(kReplacementCharacter);
            return;
        }
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out.append(kReplacementCharacter);
    }
}

bool is_escaped_beyond_ascii(char32_t code_point) noexcept {
    const auto* end = std::end(kEscapedRanges);
    // Finds the first range that starts after the code point; only the range before it can contain
    // the code point. This needs a table sorted by first, with no overlaps.
    const auto* it = std::upper_bound(
        std::begin(kEscapedRanges), end, code_point,
        [](char32_t cp, const CodePointRange& range) { return cp < range.first; });
    // The code point lies below the first range, so there is no earlier one to step back to.
    if (it == std::begin(kEscapedRanges)) return false;
    --it;
    return code_point <= it->last;
}

std::string_view unicode_version() noexcept { return kUnicodeVersion; }

void append_code_point_escape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    // Eight hex digits hold any 32-bit value, so even an invalid code point cannot overrun the
    // array.
    std::array<char, 8> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = kHex[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    while (n > 0) out += digits[--n];
    out += '}';
}

namespace {

constexpr bool is_control(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

// Escapes control characters only; quotes, backslashes and other valid text pass through
// unchanged, so the result cannot be reliably turned back into the input.
void append_shown(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Printable ASCII runs are copied whole: the common case costs a scan.
        std::size_t end = pos;
        while (end < text.size() && text[end] >= 0x20 && text[end] < 0x7F) ++end;
        out.append(text.substr(pos, end - pos));
        if (end == text.size()) return;
        // The scan stops at a control, DEL or non-ASCII byte whether char is signed or not: a
        // negative value fails the first test, one of 0x80 or more the second.
        pos = end;
        const Utf8Step step = decode_utf8_step(text, pos);
        if (!step.valid) out.append(kReplacementCharacter);
        else if (is_control(step.code_point)) append_code_point_escape(out, step.code_point);
        else out.append(text.substr(pos, step.length));
        pos += step.length;
    }
}

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_shown(out, text);
    return out;
}

// Unlike append_shown, this also escapes quotes, backslashes and the code points in the escape
// table, and uses short forms such as \n where there is one.
void append_debug_quoted(std::string& out, std::string_view text) {
    const auto append_hex_escape = [&](char32_t cp) { append_code_point_escape(out, cp); };

    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = decode_utf8_step(text, pos);
        const char32_t cp = step.code_point;
        if (!step.valid) {
            out.append(kReplacementCharacter);
        } else if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == 0) {
            out += "\\0";
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex_escape(cp);
        } else if (cp < 0x80) {
            // The earlier branches took the ASCII characters that need escaping, so this one is
            // printable.
            out += static_cast<char>(cp);
        } else if (is_escaped_beyond_ascii(cp)) {
            append_hex_escape(cp);
        } else {
            out.append(text.substr(pos, step.length));
        }
        pos += step.length;
    }
    out += '"';
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_debug_quoted(out, text);
    return out;
}

}  // namespace caserunner::support
