#pragma once
// Checked writes to standard output and files: every piece is flushed once
// written, and a failed write comes back as an IoError.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

struct IoError {
    int code = 0;  // errno
};

// A one-line diagnostic form: IoError { code: 28, message: "No space left on device" }.
std::string render(const IoError& error);

// Success is nothing, failure the error.
using IoResult = std::optional<IoError>;

class Output {
public:
    explicit Output(std::FILE* stream) noexcept : stream_(stream) {}
    // Writes the text in one piece and flushes it.
    IoResult write(std::string_view text) const;
    std::FILE* stream() const noexcept { return stream_; }

private:
    std::FILE* stream_;
};

}  // namespace runner
