/*
 * Turns failed stdio calls into IoError values that carry errno, and renders such an error as one
 * line of text.
 */
#include "runner/io.hpp"

#include <cerrno>
#include <cstring>

#include "support/text.hpp"

namespace runner {

std::string render(const IoError& error) {
    std::string out = "IoError { code: ";
    out += std::to_string(error.code);
    out += ", message: ";
    support::append_debug_quoted(out, std::strerror(error.code));
    out += " }";
    return out;
}

IoResult Output::write(std::string_view text) const {
    // Cleared first so that a code left by an earlier call is not reported; a failure that sets
    // none becomes EIO.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
    if (std::fflush(stream_) != 0 || !written) return IoError{errno != 0 ? errno : EIO};
    return std::nullopt;
}

std::variant<OutputFile, IoError> OutputFile::create(const std::string& path) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return IoError{errno != 0 ? errno : EIO};
    return OutputFile(file);
}

}  // namespace runner
