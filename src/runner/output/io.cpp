/*
 * Writes text to file descriptors and reports failures as values holding the errno code.
 * Output::write first offers text to the report batch, then settles stdio if asked, and leaves the
 * rest to write_all, which loops until everything is written or an error stops it.
 */
#include "runner/output/io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

IoResult write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // A descriptor someone made non-blocking (code under test sharing
            // its open file description): wait until it takes more.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Waits without a time limit. Any poll result leads back to write, which then
                // succeeds or reports the real error.
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return IoError{errno};
        }
        // Without this, a write that takes nothing would loop forever.
        if (written == 0) return IoError{EIO};
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

void flush_stdio_without_waiting() noexcept {
    for (std::FILE* stream : {stdout, stderr}) {
        // Skips a stream another thread has locked, rather than waiting for it.
        if (ftrylockfile(stream) != 0) continue;
        fflush_unlocked(stream);
        funlockfile(stream);
    }
}

IoResult Output::write(std::string_view text) const {
    if (batched_report_piece(fd_, text)) return std::nullopt;
    // Pushes out buffered stdio text first, so it precedes this write.
    if (settle_stdio_) flush_stdio_without_waiting();
    return write_all(fd_, text);
}

OutputFile::OutputFile(int fd)
    : fd_(new int(fd), [](const int* owned) {
          ::close(*owned);
          delete owned;
      }) {}

std::variant<OutputFile, IoError> OutputFile::create(const std::string& path, bool keep_contents) {
    // Keeping the contents still leaves the offset at 0, where writes would overwrite; to_end
    // moves past them.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (keep_contents ? 0 : O_TRUNC), 0666);
    if (fd < 0) return IoError{errno};
    return OutputFile(fd);
}

void OutputFile::to_end() const noexcept { (void)::lseek(*fd_, 0, SEEK_END); }

}  // namespace caserunner
