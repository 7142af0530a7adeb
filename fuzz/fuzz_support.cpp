/*
 * Decodes text step by step, refusing it at the first invalid or control character, and turns a
 * failed check into a stderr report followed by an abort.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "caserunner/support/text.hpp"

namespace fuzzing {

bool is_safe_text(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const caserunner::support::Utf8Step step = caserunner::support::decode_utf8_step(text, pos);
        if (!step.valid) return false;
        const char32_t cp = step.code_point;
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) return false;
        pos += step.length;
    }
    return true;
}

void fail(std::string_view what, std::string_view detail) {
    // The views need not end in NUL, so each length is passed as the precision.
    std::fprintf(stderr, "fuzz check failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace fuzzing
