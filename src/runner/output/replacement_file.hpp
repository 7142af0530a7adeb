#pragma once
// Files the runner writes at a path it is given (timings, the log, the
// reports): written to a new file of a name no one can guess in the same
// directory, created exclusively (so a link or a FIFO planted there is never
// opened), then renamed over the path. A link at the path to a file has
// that file replaced; a FIFO, device, socket or directory there (or a link
// to one, or to nothing) is an error, told at once and never waited on.

#include <optional>
#include <string>

namespace caserunner {

// Why a file cannot be written: the system's error number, and its words
// ("is a FIFO" for what stands at the path).
struct FileProblem {
    int code = 0;
    std::string why;
};

class ReplacementFile {
public:
    // The new file beside `path`, or why it cannot be. With
    // `keep_contents`, it starts with what the file at the path holds.
    static std::optional<FileProblem> open(const std::string& path, bool keep_contents, ReplacementFile& out);

    ReplacementFile() = default;
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Not committed: the new file goes, the path keeps what it had.
    ~ReplacementFile();

    int fd() const noexcept { return fd_; }
    const int& fd_ref() const noexcept { return fd_; }
    // Closes the new file and renames it over the path; why not, if it failed.
    std::optional<std::string> commit();

private:
    int fd_ = -1;
    std::string path_;
    std::string temporary_;
};

// Why `path` cannot be read as a file of the runner's (a FIFO, a device, a
// directory), or nothing; opening it never blocks.
std::optional<std::string> not_a_regular_file(const std::string& path);

}  // namespace caserunner
