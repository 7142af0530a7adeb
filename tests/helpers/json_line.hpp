/*
 * Parses one line of text into a map from member name to value text, giving an empty optional at
 * the first thing that does not fit. The reader walks a view with a single position that only
 * moves forward: the object loop reads a key, a colon and a value, and string contents are checked
 * byte sequence by byte sequence and decoded on the way. Values lose their JSON type, so the
 * string "true" and the literal true read the same. Nested objects and arrays are rejected.
 */
#pragma once
// A strict reader for the runner's JSON lines: one flat object of string,
// number and literal members. Anything else (a cut line, a stray byte, an
// invalid escape or invalid UTF-8) reads as nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "helpers/utf8_encode.hpp"

namespace testing_support {

using JsonObject = std::map<std::string, std::string>;

namespace json_detail {

// Length of the valid UTF-8 sequence at the front of `s`, or 0.
inline std::size_t utf8_sequence(std::string_view s) {
    // Bytes go through unsigned char because a plain char may be signed, which would break the
    // range comparisons. Needs a non-empty view, since the first byte is read unchecked.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so neither
    // is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return 0;
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80, along with surrogates and values past U+10FFFF.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

// Holds a view, not a copy, so the text must outlive the reader. A failed read does not rewind the
// position.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::optional<JsonObject> object() {
        JsonObject members;
        skip_space();
        if (!take('{')) return std::nullopt;
        skip_space();
        if (take('}')) return finish(members);
        for (;;) {
            skip_space();
            auto key = string();
            skip_space();
            if (!key || !take(':')) return std::nullopt;
            skip_space();
            auto value = this->value();
            // A repeated key fails the whole object instead of overwriting the earlier value.
            if (!value || members.count(*key) != 0) return std::nullopt;
            members[*key] = *value;
            skip_space();
            if (take('}')) return finish(members);
            // After a comma the loop demands another key, so a trailing comma before the brace
            // fails.
            if (!take(',')) return std::nullopt;
        }
    }

private:
    std::optional<JsonObject> finish(JsonObject& members) {
        skip_space();
        // Only whitespace may follow the closing brace; a second object on the line makes the read
        // fail.
        if (pos_ != s_.size()) return std::nullopt;
        return std::move(members);
    }
    bool take(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) return ++pos_, true;
        return false;
    }
    void skip_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    std::optional<std::string> value() {
        if (pos_ < s_.size() && s_[pos_] == '"') return string();
        const std::size_t start = pos_;
        for (std::string_view word : {"true", "false", "null"})
            if (s_.substr(pos_, word.size()) == word) return pos_ += word.size(), std::string(word);
        take('-');
        std::size_t digits = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++digits;
        if (digits == 0) return std::nullopt;
        if (take('.')) {
            digits = 0;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++digits;
            if (digits == 0) return std::nullopt;
        }
        // Numbers keep their source spelling, so -1.50 stays "-1.50". An exponent is not consumed
        // and makes the caller fail at the next character.
        return std::string(s_.substr(start, pos_ - start));
    }
    std::optional<std::uint32_t> hex4() {
        // The position never passes the end, so this subtraction cannot wrap.
        if (s_.size() - pos_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '"') return ++pos_, out;
            // Raw control characters must be escaped inside a string.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                const std::size_t len = utf8_sequence(s_.substr(pos_));
                if (len == 0) return std::nullopt;
                out.append(s_.substr(pos_, len));
                pos_ += len;
                continue;
            }
            if (++pos_ >= s_.size()) return std::nullopt;
            switch (s_[pos_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return std::nullopt;
                    // A low surrogate is valid only after a high one.
                    if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;
                    // A high surrogate needs a second escape to form one code point: D83D then
                    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                        if (!take('\\') || !take('u')) return std::nullopt;
                        const auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    testing_support::append_utf8(out, *cp);
                    break;
                }
                default: return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace json_detail

// The members of one JSON line (string values decoded), or nothing when the
// line is not a whole, valid flat object.
inline std::optional<JsonObject> read_json_object(std::string_view line) {
    return json_detail::Reader(line).object();
}

}  // namespace testing_support
