#pragma once
// Checked writes to standard output and files: every piece is flushed once
// written, and a failed write comes back as an IoError.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// A file created (or truncated) for writing, closed when the last owner goes.
class OutputFile {
public:
    // The file, or why it could not be created.
    static std::variant<OutputFile, IoError> create(const std::string& path);
    IoResult write(std::string_view text) const { return Output(file_.get()).write(text); }

private:
    struct Closer {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    explicit OutputFile(std::FILE* file) : file_(file, Closer{}) {}
    std::shared_ptr<std::FILE> file_;
};

}  // namespace runner
