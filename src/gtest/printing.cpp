// The text forms of values, type names and matcher descriptions.
#include <cxxabi.h>
#include <regex.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gtest/registry.hpp"

namespace caserunner::gtest {
namespace {

// The escape of one character inside quotes: empty when it shows as itself.
std::string escape(std::uint32_t code, char quote) {
    switch (code) {
        case '\0': return "\\0";
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\v': return "\\v";
        case '\\': return "\\\\";
        default: break;
    }
    // Only the quote that encloses the text is escaped: an apostrophe inside a string and a double
    // quote inside a character literal stay as they are.
    if (code == static_cast<std::uint32_t>(quote)) return std::string("\\") + quote;
    // Printable ASCII, 0x20 to 0x7E, returns empty, which tells the callers to copy the character
    // itself. They may narrow it to char because nothing above 0x7E gets this answer.
    if (code >= 0x20 && code < 0x7F) return {};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x%X", code);
    return buffer;
}

}  // namespace

// For example 'a' gives 'a' (97, 0x61), a newline gives '\n' (10, 0xA), and code 128 gives '\x80'
// (128).
void print_char(std::ostream& out, std::uint32_t code) {
    const std::string escaped = escape(code, '\'');
    out << '\'' << (escaped.empty() ? std::string(1, static_cast<char>(code)) : escaped) << "' (" << code;
    // A character shown by its code already needs no hexadecimal form.
    if (escaped.rfind("\\x", 0) != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ", 0x%X", code);
        out << buffer;
    }
    out << ')';
}

// Goes by the view's length, so an embedded NUL is shown as \0 and does not end the text.
void print_text(std::ostream& out, std::string_view text) {
    std::string shown = "\"";
    for (const char c : text) {
        // Without the cast to unsigned char, a byte such as 0xE9 would be sign-extended where char
        // is signed and show as \xFFFFFFE9 instead of \xE9.
        const std::string escaped = escape(static_cast<unsigned char>(c), '"');
        if (escaped.empty()) shown += c;
        else shown += escaped;
    }
    shown += '"';
    out << shown;
}

// Each wchar_t is escaped as one unit and not encoded as UTF-8: U+00E9 shows as \xE9, where
// print_text would show its two UTF-8 bytes, \xC3\xA9.
void print_wide_text(std::ostream& out, std::wstring_view text) {
    std::string shown = "L\"";
    for (const wchar_t c : text) {
        const std::string escaped = escape(static_cast<std::uint32_t>(c), '"');
        if (escaped.empty()) shown += static_cast<char>(c);
        else shown += escaped;
    }
    shown += '"';
    out << shown;
}

// As a stream shows them at its precision (six digits unless the caller
// set another): GoogleTest's form, in listings, names and failures.
void print_floating(std::ostream& out, double value) { out << value; }
void print_floating(std::ostream& out, float value) { out << value; }
// Has its own overload because converting to double first could lose digits or range where long
// double is wider.
void print_floating(std::ostream& out, long double value) { out << value; }

// Four bytes 1 to 4 print as 4-byte object <01-02 03-04>; a count of zero prints empty brackets
// and reads nothing.
void print_bytes(std::ostream& out, const unsigned char* bytes, std::size_t count) {
    // Pairs joined by '-', pairs apart by ' '; a long object shows its two ends.
    constexpr std::size_t kWhole = 132;
    constexpr std::size_t kEnd = 64;
    std::string text = std::to_string(count) + "-byte object <";
    const auto dump = [&](std::size_t from, std::size_t to) {
        char hex[4];
        for (std::size_t i = from; i < to; ++i) {
            if (i != from) text += ((i - from) % 2 == 0) ? ' ' : '-';
            std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
            text += hex;
        }
    };
    if (count <= kWhole) {
        dump(0, count);
    } else {
        dump(0, kEnd);
        text += " ... ";
        // Rounds the start of the tail up to an even offset, so pairs fall where they would in a
        // full dump. For 133 bytes it is 70: bytes 0 to 63 and 70 to 132 are shown. For 134 it is
        // 70 again, with a tail of 64.
        const std::size_t start = (count - kEnd + 1) / 2 * 2;
        dump(start, count);
    }
    text += '>';
    out << text;
}

// The form is the C library's own for %p; glibc writes (nil) for a null pointer.
void print_pointer(std::ostream& out, const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    out << buffer;
}

std::string readable_type(const char* mangled) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    // A name that cannot be demangled is returned as it came. The copy is made before the buffer
    // is freed.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The library's inline ABI namespace says nothing to a reader.
    for (std::size_t at; (at = name.find("::__cxx11")) != std::string::npos;) name.erase(at, 9);
    return name;
}

// Every comma separates, whatever surrounds it, so the list must hold plain names. An empty list
// yields one empty name, and "A, B" yields "A" and "B".
std::vector<std::string> split_names(const char* list) {
    std::vector<std::string> names;
    std::string current;
    for (const char* p = list;; ++p) {
        // The terminator is handled like a comma, so the last name is stored before the loop ends.
        if (*p == ',' || *p == '\0') {
            const std::size_t begin = current.find_first_not_of(" \t\n");
            const std::size_t end = current.find_last_not_of(" \t\n");
            names.push_back(begin == std::string::npos ? std::string() : current.substr(begin, end - begin + 1));
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return names;
}

// Turns "ParseHTTPResponse2" into "parse http response 2": a word starts at a capital after a
// small letter, at the last capital of a run when a small letter follows, and at the first digit
// of a number. A letter after a digit starts none.
std::string words_of(const char* name) {
    std::string words;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        const bool upper = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        const bool after_lower = p != name && ((p[-1] >= 'a' && p[-1] <= 'z'));
        const bool after_non_digit = p != name && !(p[-1] >= '0' && p[-1] <= '9');
        if (c == '_') {
            if (!words.empty() && words.back() != ' ') words += ' ';
            continue;
        }
        if (p != name && ((upper && (after_lower || (p[1] >= 'a' && p[1] <= 'z' && p[-1] >= 'A' && p[-1] <= 'Z'))) ||
                          (digit && after_non_digit)) &&
            !words.empty() && words.back() != ' ')
            words += ' ';
        words += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return words;
}

// Names {"a", "b"} with values {"1", "2"} give " (a: 1, b: 2)". The loop counts names only, so
// there must be at least as many values.
std::string parameter_text(std::initializer_list<const char*> names, std::initializer_list<std::string> values) {
    std::string text = " (";
    auto value = values.begin();
    bool first = true;
    for (const char* name : names) {
        if (!first) text += ", ";
        text += std::string(name) + ": " + *value++;
        first = false;
    }
    return text + ")";
}

bool regex_search(std::string_view pattern, std::string_view text, bool whole) {
    // Compiled once per pattern: death tests and matchers run it often.
    static std::mutex mutex;
    static auto* compiled = new std::unordered_map<std::string, std::shared_ptr<regex_t>>;
    // The parentheses keep both anchors around the whole pattern: without them "a|b" would become
    // "^a|b$" and accept "ax".
    std::string key = whole ? "^(" + std::string(pattern) + ")$" : std::string(pattern);
    std::shared_ptr<regex_t> regex;
    {
        const std::lock_guard lock(mutex);
        auto& slot = (*compiled)[key];
        if (!slot) {
            auto fresh = std::shared_ptr<regex_t>(new regex_t, [](regex_t* r) {
                ::regfree(r);
                delete r;
            });
            if (::regcomp(fresh.get(), key.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
                // Indexing the map inserted an empty slot; it is removed again, so an invalid
                // pattern is compiled and reported anew at each use.
                compiled->erase(key);
                record(Severity::NonFatal, nullptr, -1, "invalid regular expression \"" + std::string(pattern) + "\"");
                return false;
            }
            slot = std::move(fresh);
        }
        // The shared copy keeps the compiled pattern usable after the lock is released, so
        // matching does not hold up other threads.
        regex = slot;
    }
    const std::string subject(text);  // regexec reads up to a NUL
    return ::regexec(regex.get(), subject.c_str(), 0, nullptr, 0) == 0;
}

bool TextMatcher::matches(std::string_view text) const {
    const auto lower = [](std::string_view s) {
        std::string out(s);
        // Folds ASCII letters only, whatever the locale.
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    switch (kind_) {
        case Kind::Substring: return text.find(expected_) != std::string_view::npos;
        case Kind::Prefix: return text.substr(0, expected_.size()) == expected_;
        case Kind::Suffix:
            // The size test must come first: on a shorter text the subtraction would wrap around
            // and substr would throw.
            return text.size() >= expected_.size() && text.substr(text.size() - expected_.size()) == expected_;
        case Kind::ContainsRegex: return regex_search(expected_, text, false);
        case Kind::MatchesRegex: return regex_search(expected_, text, true);
        case Kind::Equal: return text == expected_;
        case Kind::NotEqual: return text != expected_;
        case Kind::EqualIgnoringCase: return lower(text) == lower(expected_);
        case Kind::NotEqualIgnoringCase: return lower(text) != lower(expected_);
    }
    return false;
}

void TextMatcher::DescribeTo(std::ostream* out) const {
    // Indexed by the numeric value of kind_, so the entries must stay in the order of Kind's
    // enumerators, here and in DescribeNegationTo.
    static constexpr const char* kSays[] = {"has substring ",
                                            "starts with ",
                                            "ends with ",
                                            "contains regular expression ",
                                            "matches regular expression ",
                                            "is equal to ",
                                            "isn't equal to ",
                                            "is equal to (ignoring case) ",
                                            "isn't equal to (ignoring case) "};
    *out << kSays[static_cast<int>(kind_)];
    print_text(*out, expected_);
}

void TextMatcher::DescribeNegationTo(std::ostream* out) const {
    // The equality entries are those of DescribeTo with each pair swapped.
    static constexpr const char* kSays[] = {"has no substring ",
                                            "doesn't start with ",
                                            "doesn't end with ",
                                            "doesn't contain regular expression ",
                                            "doesn't match regular expression ",
                                            "isn't equal to ",
                                            "is equal to ",
                                            "isn't equal to (ignoring case) ",
                                            "is equal to (ignoring case) "};
    *out << kSays[static_cast<int>(kind_)];
    print_text(*out, expected_);
}

}  // namespace caserunner::gtest
