#pragma once
// Checked writes to file descriptors: each piece goes out with one write
// call where the system allows (the rest of a partial write follows at
// once), so a report line is never split by another writer, and a failed
// write comes back as an IoError.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace caserunner {

struct IoError {
    int code = 0;  // errno
};

// A one-line diagnostic form: IoError { code: 28, message: "No space left on device" }.
std::string render(const IoError& error);

// What an open descriptor refers to, to tell later whether the same
// number still names the same file or pipe.
struct DescriptorIdentity {
    bool open = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const DescriptorIdentity&) const = default;
};
DescriptorIdentity identity_of(int fd) noexcept;

// Success is nothing, failure the error.
using IoResult = std::optional<IoError>;

// Writes all of `text` to `fd`, retrying interrupted and partial writes.
IoResult write_all(int fd, std::string_view text) noexcept;

class Output {
public:
    // With `settle_stdio`, what cases left in the C library's stdout buffer
    // goes out before each piece, so that uncaptured case output and the
    // report keep their order (without ever waiting for the stream's lock).
    explicit Output(int fd, bool settle_stdio = false) noexcept : fd_(fd), settle_stdio_(settle_stdio) {}
    // Writes the text in one piece; nothing is buffered.
    IoResult write(std::string_view text) const;
    int fd() const noexcept { return fd_; }

private:
    int fd_;
    bool settle_stdio_;
};

// Flushes stdout and stderr of the C library unless another thread holds
// their locks: what an abandoned case may hold never stops the runner.
void flush_stdio_without_waiting() noexcept;

// A file written for the runner at a path: a new file beside it, renamed
// over the path when the last owner goes (replacement_file.hpp).
class OutputFile {
public:
    // The file, or why it could not be created; an existing file is
    // emptied unless asked to keep its contents.
    static std::variant<OutputFile, IoError> create(const std::string& path, bool keep_contents = false);
    IoResult write(std::string_view text) const { return write_all(*fd_, text); }
    // Further writes go after what the file holds.
    void to_end() const noexcept;
    // Writes to the file while this object (or a copy) lives.
    Output output() const noexcept { return Output(*fd_); }

private:
    explicit OutputFile(std::shared_ptr<const int> fd);
    std::shared_ptr<const int> fd_;
};

}  // namespace caserunner
