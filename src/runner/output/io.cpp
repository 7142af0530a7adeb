/*
 * Writes text to descriptors in full and reports failures as IoError values. Output sends report
 * pieces to a descriptor it does not own, while the copies of an OutputFile share a replacement
 * file through a pointer to its descriptor. Both end in write_all. When the last copy goes, the
 * destructor of Replacing commits the file to its path.
 */
#include "runner/output/io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/output/replacement_file.hpp"
#include "runner/output/standard_streams.hpp"
#include "caserunner/support/text.hpp"

namespace caserunner {

std::string render(const IoError& error) {
    std::string out = "IoError { code: ";
    out += std::to_string(error.code);
    out += ", message: ";
    support::append_debug_quoted(out, std::strerror(error.code));
    out += " }";
    return out;
}

// A descriptor that fstat cannot examine gives the default value with open false, so two closed
// ones compare equal.
DescriptorIdentity identity_of(int fd) noexcept {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return {};
    return {true, now.st_dev, now.st_ino};
}

IoResult write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // A descriptor someone made non-blocking (code under test sharing
            // its open file description): wait until it takes more.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd ready{fd, POLLOUT, 0};
                // An error or hangup also ends the wait, and the next write then reports it.
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return IoError{errno};
        }
        // Without this, a write that takes nothing would be repeated forever.
        if (written == 0) return IoError{EIO};
        // If 4 of 10 bytes were taken, the next write starts at byte 4 with 6 left.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

void flush_stdio_without_waiting() noexcept {
    for (std::FILE* stream : {stdout, stderr}) {
        if (ftrylockfile(stream) != 0) continue;
        fflush_unlocked(stream);
        funlockfile(stream);
    }
}

IoResult Output::write(std::string_view text) const {
    // A batched piece counts as written and skips the flush.
    if (batched_report_piece(fd_, text)) return std::nullopt;
    if (settle_stdio_) flush_stdio_without_waiting();
    return write_all(fd_, text);
}

namespace {

// The new file of an OutputFile: renamed over its path when its last owner
// goes, by the process that made it (a forked copy of the run never does).
struct Replacing {
    ReplacementFile file;
    pid_t owner;
    std::string path;
    ~Replacing() {
        if (::getpid() != owner) return;
        if (const std::optional<std::string> problem = file.commit())
            (void)report_err().write(support::concat("error: cannot write ", support::debug_quoted(path), ": ",
                                                     *problem, "\n"));
    }
};

}  // namespace

OutputFile::OutputFile(std::shared_ptr<const int> fd) : fd_(std::move(fd)) {}

std::variant<OutputFile, IoError> OutputFile::create(const std::string& path, bool keep_contents) {
    auto replacing = std::make_shared<Replacing>();
    if (const std::optional<FileProblem> problem = ReplacementFile::open(path, keep_contents, replacing->file))
        return IoError{problem->code};
    // Until here owner is zero from value initialisation, so after a failed open the destructor
    // commits and reports nothing.
    replacing->owner = ::getpid();
    replacing->path = path;
    // Points into the heap object, so it stays valid when replacing is moved; the aliasing pointer
    // below keeps the whole Replacing alive.
    const int* fd = &replacing->file.fd_ref();
    return OutputFile(std::shared_ptr<const int>(std::move(replacing), fd));
}

// The offset belongs to the open file, so this moves it for all copies.
void OutputFile::to_end() const noexcept { (void)::lseek(*fd_, 0, SEEK_END); }

}  // namespace caserunner
