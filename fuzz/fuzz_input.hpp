#pragma once
// Turns a fuzz input into words: NUL bytes separate them, so consecutive
// NULs give empty words and any byte (invalid UTF-8 included) can appear.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::vector<std::string_view> split_words(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0') {
            words.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

// Whether an error text is safe to print: valid UTF-8 and, but for line
// breaks, free of control characters (C0, DEL, C1).
bool is_safe_text(std::string_view text);

// Ends the process loudly: the fuzzer reports the input that got here.
[[noreturn]] void fail(std::string_view what, std::string_view detail);

}  // namespace fuzzing
