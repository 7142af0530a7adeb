/*
 * Walks a piece from left to right and gives nullopt at the first thing XML forbids. Literal
 * characters gather in a run, whose line ends are normalised when a reference or the end of the
 * piece flushes it. Characters from references skip that step and go straight to the output, so a
 * carriage return written as a reference survives. The flush has to come before the reference's
 * character is appended, or the text would come out in the wrong order.
 */
#include "xml_text.hpp"

#include <cstdint>

#include "caserunner/support/text.hpp"
#include "helpers/utf8_encode.hpp"

namespace fuzzing {
namespace {

// Surrogates, U+FFFE, U+FFFF and the other C0 controls fall outside; references are held to the
// same set as literal text.
bool is_xml_char(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// A reference at the front of `text` ("&amp;", "&#xA;", "&#9;"): the
// character it stands for and its length.
std::optional<std::pair<char32_t, std::size_t>> reference(std::string_view text) {
    const auto semi = text.find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    // The callers have already seen the ampersand at index 0, so the semicolon is at 1 or later
    // and the subtraction cannot wrap.
    const std::string_view body = text.substr(1, semi - 1);
    const std::size_t length = semi + 1;
    if (body == "amp") return std::pair{char32_t('&'), length};
    if (body == "lt") return std::pair{char32_t('<'), length};
    if (body == "gt") return std::pair{char32_t('>'), length};
    if (body == "quot") return std::pair{char32_t('"'), length};
    if (body == "apos") return std::pair{char32_t('\''), length};
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits at most keep the value within 32 bits: FFFFFFFF just fits, so the sum below
    // cannot wrap round into an allowed character.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        // For hex digits 41 the value goes 4, then 4 * 16 + 1 = 65, the letter A.
        value = value * (hex ? 16 : 10) + d;
    }
    if (!is_xml_char(value)) return std::nullopt;
    return std::pair{char32_t(value), length};
}

// Appends the literal character at `pos` when XML allows it; its length, or 0.
std::size_t literal(std::string& out, std::string_view text, std::size_t pos) {
    const caserunner::support::Utf8Step step = caserunner::support::decode_utf8_step(text, pos);
    // Zero can only mean refusal, since a valid step has a length; callers must stop on it, as
    // adding it would loop forever.
    if (!step.valid || !is_xml_char(step.code_point)) return 0;
    out.append(text.substr(pos, step.length));
    return step.length;
}

// XML's end-of-line handling of literal text: CR LF and lone CR become LF.
std::string normalised_line_ends(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        // The LF of a CR LF pair is skipped because the CR already gave one; CR CR LF gives two.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

}  // namespace

std::optional<std::string> read_xml_character_data(std::string_view piece) {
    std::string out;
    std::string literal_run;  // literal text awaiting end-of-line handling
    const auto flush = [&] {
        out += normalised_line_ends(literal_run);
        literal_run.clear();
    };
    for (std::size_t pos = 0; pos < piece.size();) {
        const std::string_view rest = piece.substr(pos);
        if (rest.starts_with("<![CDATA[")) {
            // The opening marker is 9 bytes long, so the search starts after it; an empty section
            // has end = 9 and moves pos by 12.
            const auto end = rest.find("]]>", 9);
            if (end == std::string_view::npos) return std::nullopt;
            for (std::size_t i = 9; i < end;) {
                const std::size_t n = literal(literal_run, rest, i);
                if (n == 0) return std::nullopt;
                i += n;
            }
            pos += end + 3;
        } else if (rest.front() == '<' || rest.starts_with("]]>")) {
            // A CDATA section is the only markup accepted, and its closing marker may not stand in
            // plain text.
            return std::nullopt;
        } else if (rest.front() == '&') {
            const auto ref = reference(rest);
            if (!ref) return std::nullopt;
            flush();
            testing_support::append_utf8(out, ref->first);
            pos += ref->second;
        } else {
            const std::size_t n = literal(literal_run, piece, pos);
            if (n == 0) return std::nullopt;
            pos += n;
        }
    }
    flush();
    return out;
}

std::optional<std::string> read_xml_attribute(std::string_view piece) {
    std::string out;
    std::string literal_run;
    const auto flush = [&] {
        // Line ends are normalised first, so a literal CR LF becomes one space, not two.
        for (const char c : normalised_line_ends(literal_run)) out += (c == '\t' || c == '\n') ? ' ' : c;
        literal_run.clear();
    };
    for (std::size_t pos = 0; pos < piece.size();) {
        const char c = piece[pos];
        // Only the double quote would end the value; an apostrophe passes as literal text.
        if (c == '<' || c == '"') return std::nullopt;
        if (c == '&') {
            const auto ref = reference(piece.substr(pos));
            if (!ref) return std::nullopt;
            flush();
            testing_support::append_utf8(out, ref->first);
            pos += ref->second;
            continue;
        }
        const std::size_t n = literal(literal_run, piece, pos);
        if (n == 0) return std::nullopt;
        pos += n;
    }
    flush();
    return out;
}

}  // namespace fuzzing
